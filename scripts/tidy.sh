#!/usr/bin/env bash
# Runs clang-tidy 19 (Debian's clang-tidy-19) with the repository's .clang-tidy over the backend sources, using the
# compile commands of an already configured build folder (default: build; another with BUILD_DIR=...).
# Prints every finding once and a count per check.
#   scripts/tidy.sh            reports; exit 0 whatever it finds
#   scripts/tidy.sh --check    exit 1 when there is any finding
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$here" && realpath -m "${BUILD_DIR:-build}")
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/tidy.sh [--check]" >&2; exit 2 ;;
esac
command -v run-clang-tidy-19 >/dev/null || { echo "tidy.sh: run-clang-tidy-19 is missing (apt install clang-tidy-19)" >&2; exit 2; }
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy.sh: $build/compile_commands.json is missing; configure first: cmake -S . -B ${build#"$here"/}" >&2
  exit 2
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Only the backend's own files: the generated asset tables in the build folder are not ours to tidy.
run-clang-tidy-19 -clang-tidy-binary clang-tidy-19 -p "$build" -j "$(nproc)" -quiet \
  "^$here/backend/.*\.cpp\$" >"$log" 2>&1 || true

# A header's finding is reported once per file that includes it: keep each one once.
findings=$(grep -E '^/.*: (warning|error): .* \[[a-z0-9.,-]+\]$' "$log" | sort -u || true)
if grep -q 'error: .*\[clang-diagnostic-error\]' <<<"$findings"; then
  echo "tidy.sh: some files did not compile under clang; the counts below are incomplete" >&2
fi
count=$(grep -c . <<<"$findings" || true)
if ((count)); then
  printf '%s\n' "$findings"
  echo
  echo "Findings per check:"
  sed -E 's/.*\[([a-z0-9.,-]+)\]$/\1/' <<<"$findings" | sort | uniq -c | sort -rn
fi
echo "tidy.sh: $count finding(s)"
((check && count)) && exit 1
exit 0
