#!/usr/bin/env bash
# check-format.sh: exits non-zero, naming the files, when a tracked C++ file is not formatted as
# .clang-format says. `cmake --build <build> --target format` formats them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null; then
  echo "[format] $format not found; install clang-format" >&2
  exit 2
fi
bad=()
while IFS= read -r -d '' f; do
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then bad+=("$f"); fi
done < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#bad[@]})); then
  printf '[format] not formatted: %s\n' "${bad[@]}" >&2
  echo "[format] ${#bad[@]} file(s); run: cmake --build <build> --target format" >&2
  exit 1
fi
echo "[format] every file is formatted"
