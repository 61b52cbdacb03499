#!/usr/bin/env bash
# Probe and status latency of TrackWeld against plain ffprobe/ffmpeg runs, measured side by side.
#
#   bench/probe_bench.sh [RUNS] [TRACKWELD]     (defaults: 15 runs, build/trackweld)
#
# Then the same two ratios in-process (bench/probe_inprocess.cpp, linked against the built libraries).
#
# Each pair runs the plain tool and the trackweld command back to back, in alternating order, on the
# same file. Printed: medians and their ratios. `invoke` starts a whole process (and its start-up
# ffmpeg check), so the no-op command `get_platform_info` is measured too; subtracting it estimates
# the in-process cost of a probe (with its ffprobe "-version" check, run once per process).
set -euo pipefail

RUNS=${1:-15}
TRACKWELD=${2:-build/trackweld}
[[ -x $TRACKWELD ]] || { echo "no executable at $TRACKWELD (build it first)" >&2; exit 1; }
TRACKWELD=$(realpath "$TRACKWELD")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"

CLIP=$WORK/clip.mp4
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
  -timecode 01:00:00:00 "$CLIP"
ARGS='{"args":{"path":"'"$CLIP"'"}}'

now_ns() { date +%s%N; }
# Runs a command quietly and prints its wall time in microseconds.
time_us() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null 2>&1
  end=$(now_ns)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print int((v[NR/2]+v[NR/2+1])/2)}'; }

plain_probe()  { ffprobe -v error -print_format json -show_format -show_streams -show_chapters "$CLIP"; }
plain_version() { ffmpeg -version; }
tw_probe()     { "$TRACKWELD" invoke probe_video "$ARGS"; }
tw_status()    { "$TRACKWELD" invoke get_ffmpeg_status; }
tw_noop()      { "$TRACKWELD" invoke get_platform_info; }

# Sanity: both sides must succeed before anything is timed.
plain_probe >/dev/null 2>&1
tw_probe >/dev/null 2>&1 || { echo "trackweld probe_video failed" >&2; exit 1; }

declare -a P_PLAIN P_TW V_PLAIN V_TW NOOP
for ((i = 0; i < RUNS; i++)); do
  if ((i % 2)); then
    P_TW+=("$(time_us tw_probe)"); P_PLAIN+=("$(time_us plain_probe)")
    V_TW+=("$(time_us tw_status)"); V_PLAIN+=("$(time_us plain_version)")
  else
    P_PLAIN+=("$(time_us plain_probe)"); P_TW+=("$(time_us tw_probe)")
    V_PLAIN+=("$(time_us plain_version)"); V_TW+=("$(time_us tw_status)")
  fi
  NOOP+=("$(time_us tw_noop)")
done

m() { printf '%s\n' "$@" | median; }
p_plain=$(m "${P_PLAIN[@]}"); p_tw=$(m "${P_TW[@]}")
v_plain=$(m "${V_PLAIN[@]}"); v_tw=$(m "${V_TW[@]}")
noop=$(m "${NOOP[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
net() { awk -v a="$1" -v n="$2" -v b="$3" 'BEGIN {d = a - n; if (d < 0) d = 0; printf "%.2f", d / b}'; }

echo "runs: $RUNS pairs; medians in ms"
printf 'plain ffprobe (same arguments)     %8.1f\n' "$(awk -v v="$p_plain" 'BEGIN{print v/1000}')"
printf 'invoke probe_video                 %8.1f   ratio %s\n' "$(awk -v v="$p_tw" 'BEGIN{print v/1000}')" "$(ratio "$p_tw" "$p_plain")"
printf 'plain ffmpeg -version              %8.1f\n' "$(awk -v v="$v_plain" 'BEGIN{print v/1000}')"
printf 'invoke get_ffmpeg_status (first)   %8.1f   ratio %s\n' "$(awk -v v="$v_tw" 'BEGIN{print v/1000}')" "$(ratio "$v_tw" "$v_plain")"
printf 'invoke get_platform_info (start-up) %7.1f\n' "$(awk -v v="$noop" 'BEGIN{print v/1000}')"
echo "estimated in-process cost (invoke minus start-up):"
echo "  probe_video / plain ffprobe          $(net "$p_tw" "$noop" "$p_plain")"
echo "  get_ffmpeg_status / plain -version   $(net "$v_tw" "$noop" "$v_plain")"

# In-process figures, without process start-up: a small program linked against the built libraries.
BUILD_DIR=$(dirname "$TRACKWELD")
SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f $BUILD_DIR/libtw_ffmpeg.a ]]; then
  echo
  g++ -std=c++23 -O2 -I"$SOURCE_DIR/backend" "$SOURCE_DIR/bench/probe_inprocess.cpp" \
    "$BUILD_DIR/libtw_media.a" "$BUILD_DIR/libtw_ffmpeg.a" "$BUILD_DIR/libtw_os.a" "$BUILD_DIR/libtw_core.a" \
    -lpthread -o "$WORK/probe_inprocess"
  "$WORK/probe_inprocess" "$CLIP" "$RUNS"
fi
