#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/<name>_fuzz.cpp) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one for a bounded time from its seed corpus
# (tests/fuzz/corpus/<name>/). Fails when a target crashes, leaks or trips a sanitizer; the input
# that did it is kept in <build>/artifacts/ (add it to the corpus once the fault is mended).
#   ORV_FUZZ_SECONDS  time per target (default 60)
#   ORV_FUZZ_BUILD    build folder (default build-fuzz)
#   ORV_FUZZ_TARGETS  names to run (default: all), e.g. "decoder bench"
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORV_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${ORV_FUZZ_SECONDS:-60}"
ORV_WITH_FUZZ=1 bash "$root/scripts/setup-deps.sh"

targets=()
if [[ -n "${ORV_FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"$ORV_FUZZ_TARGETS"
else
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi
if ((${#targets[@]} == 0)); then
  echo "[fuzz] no fuzz targets in tests/fuzz"
  exit 0
fi

echo "[fuzz] configuring $build (clang, libFuzzer, sanitizers)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORV_FUZZ=ON -DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF >/dev/null
jobs="$(nproc 2>/dev/null || echo 2)"
build_targets=()
for name in "${targets[@]}"; do build_targets+=("${name}_fuzz"); done
echo "[fuzz] building ${build_targets[*]}"
cmake --build "$build" -j "$jobs" --target "${build_targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
mkdir -p "$build/artifacts"
failed=()
for name in "${targets[@]}"; do
  exe="$build/bin/${name}_fuzz"
  seeds="$root/tests/fuzz/corpus/$name"
  work="$build/corpus/$name"  # what the run discovers stays out of the source tree
  mkdir -p "$work" "$seeds"
  log="$build/artifacts/$name.log"
  echo "[fuzz] $name: ${seconds}s from $(find "$seeds" -type f | wc -l) seed inputs"
  if "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$name-" "$work" "$seeds" >"$log" 2>&1; then
    grep -E "^Done [0-9]+ runs|^stat::peak_rss_mb" "$log" | sed "s/^/[fuzz] $name: /" || true
  else
    echo "[fuzz] $name FAILED; the end of its log ($log):"
    tail -n 60 "$log"
    failed+=("$name")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "[fuzz] failing targets: ${failed[*]} (inputs in $build/artifacts/)"
  exit 1
fi
echo "[fuzz] all ${#targets[@]} targets ran ${seconds}s each without a fault"
