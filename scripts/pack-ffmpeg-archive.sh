#!/usr/bin/env bash
# Packs an ffmpeg/ffprobe pair into the archive layout the first-launch download installs, and prints the
# values a build pins (CMake cache variables) or a site overrides at run time (environment variables).
#
#   scripts/pack-ffmpeg-archive.sh FFMPEG FFPROBE OUTPUT.zip [URL]
#
# The archive holds the two executables at its top level as "ffmpeg" and "ffprobe" (mode 0755). Entry order,
# time stamps and attributes are fixed, so the same two files always give the same archive and digest.
set -euo pipefail

if [[ $# -lt 3 || $# -gt 4 ]]; then
  echo "usage: $0 FFMPEG FFPROBE OUTPUT.zip [URL]" >&2
  exit 2
fi
ffmpeg=$1 ffprobe=$2 output=$3
url=${4:-https://downloads.example.invalid/trackweld/$(basename "$output")}
for tool in "$ffmpeg" "$ffprobe"; do
  [[ -f $tool && -x $tool ]] || { echo "$0: not an executable file: $tool" >&2; exit 1; }
done

python3 - "$ffmpeg" "$ffprobe" "$output" <<'PY'
import sys, zipfile
ffmpeg, ffprobe, output = sys.argv[1:4]
with zipfile.ZipFile(output, "w") as archive:
    for source, name in ((ffmpeg, "ffmpeg"), (ffprobe, "ffprobe")):
        entry = zipfile.ZipInfo(name, date_time=(2025, 1, 1, 0, 0, 0))
        entry.external_attr = 0o100755 << 16
        entry.create_system = 3  # Unix, so the mode above is read back
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(source, "rb") as f:
            archive.writestr(entry, f.read(), compresslevel=9)
PY

sha256=$(sha256sum "$output" | cut -d' ' -f1)
size=$(stat -c %s "$output")
cat <<OUT
archive: $output
TRACKWELD_FFMPEG_ARCHIVE_URL=$url
TRACKWELD_FFMPEG_ARCHIVE_SHA256=$sha256
TRACKWELD_FFMPEG_ARCHIVE_SIZE=$size

To pin it in a build:
  cmake -S . -B build -DTRACKWELD_FFMPEG_ARCHIVE_URL=$url -DTRACKWELD_FFMPEG_ARCHIVE_SHA256=$sha256 -DTRACKWELD_FFMPEG_ARCHIVE_SIZE=$size
OUT
