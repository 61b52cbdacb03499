#!/usr/bin/env bash
# Installs what is missing, builds TrackWeld and starts it (the window; with no display, browser mode).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
# Its own build folder: build/ is configured by scripts/test.sh with other options, and sharing one folder would
# reconfigure (and rebuild) it at every switch between the two.
cmake -S "$here" -B "$here/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRACKWELD_TESTS=OFF >/dev/null
cmake --build "$here/build-run" --parallel "$(nproc)" --target trackweld
exec "$here/build-run/trackweld" "$@"
