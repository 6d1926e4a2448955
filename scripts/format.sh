#!/usr/bin/env bash
# format.sh: formats every tracked C++ file in place as .clang-format says.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 "${CLANG_FORMAT:-clang-format}" --style=file -i
