#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format (clang-format 19, from Debian's clang-format-19).
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists each misformatted spot and fails if there is one
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
clang_format=${CLANG_FORMAT:-clang-format-19}
command -v "$clang_format" >/dev/null || { echo "format.sh: $clang_format is missing (apt install clang-format-19)" >&2; exit 2; }

mode=(-i)
case ${1:-} in
  --check) mode=(--dry-run --Werror) ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

# Tracked files only: generated sources in build folders and vendored code stay as they are.
if ! git ls-files -z -- 'backend/*.cpp' 'backend/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' |
    xargs -0 -r -n 50 -P "$(nproc)" "$clang_format" --style=file "${mode[@]}"; then
  [[ ${mode[0]} == --dry-run ]] && echo "format.sh: the spots above differ from .clang-format; scripts/format.sh fixes them" >&2
  exit 1
fi
