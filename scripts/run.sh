#!/usr/bin/env bash
# Installs what is missing, builds TrackWeld and starts it (the window; with no display, browser mode).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRACKWELD_TESTS=OFF >/dev/null
cmake --build "$here/build" --parallel "$(nproc)" --target trackweld
exec "$here/build/trackweld" "$@"
