#!/usr/bin/env bash
# The audio meter against ffmpeg's own loudness meter, measured side by side on the same file.
#
#   bench/meter_bench.sh [RUNS] [TRACKWELD] [MINUTES]     (defaults: 3 runs, build/trackweld, 60 minutes)
#
# The file: a 48 kHz stereo 16-bit WAV of pink noise whose level swings slowly (so the gates and the range have
# work to do). Each run pair measures it with `trackweld invoke analyze_audio` (every figure: loudness, range,
# maxima and curve, true and sample peaks, clipping, silences, DC, correlation) and with
# `ffmpeg -af ebur128=peak=true -f null -` (integrated, range, true peak), in alternating order; printed are the
# medians and their ratio, first on the whole machine, then with both pinned to two cores (taskset -c 0,1),
# then the meter's peak resident memory on a tenth of the file and on the whole of it (flat in the length).
set -euo pipefail

RUNS=${1:-3}
TRACKWELD=${2:-build/trackweld}
MINUTES=${3:-60}
[[ -x $TRACKWELD ]] || { echo "no executable at $TRACKWELD (build it first)" >&2; exit 1; }
TRACKWELD=$(realpath "$TRACKWELD")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"

TRACK=$WORK/programme.wav
SHORT=$WORK/tenth.wav
seconds=$((MINUTES * 60))
ffmpeg -nostdin -v error -y -f lavfi \
  -i "anoisesrc=color=pink:amplitude=0.3:sample_rate=48000:duration=$seconds:seed=7" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:sample_rate=48000:duration=$seconds:seed=11" \
  -filter_complex "[0][1]amerge=inputs=2,volume='0.5+0.4*sin(2*PI*t/37)':eval=frame[out]" -map "[out]" \
  -c:a pcm_s16le "$TRACK"
ffmpeg -nostdin -v error -y -i "$TRACK" -t $((seconds / 10)) -c copy "$SHORT"
ARGS='{"args":{"path":"'"$TRACK"'"}}'

now_ns() { date +%s%N; }
time_us() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null 2>&1
  end=$(now_ns)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print int((v[NR/2]+v[NR/2+1])/2)}'; }
m() { printf '%s\n' "$@" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ms() { awk -v v="$1" 'BEGIN{printf "%.0f", v/1000}'; }

plain() { ${PIN:-} ffmpeg -nostdin -hide_banner -nostats -i "$TRACK" -af ebur128=peak=true -f null -; }
ours() { ${PIN:-} "$TRACKWELD" invoke analyze_audio "$ARGS"; }

# Both must succeed before anything is timed; their readings are printed beside each other.
echo "ffmpeg ebur128: $(plain 2>&1 | tr -s ' ' | grep -E '^ (I|LRA|Peak):' | tr '\n' ' ')"
ours | python3 -c 'import json,sys; d=json.load(sys.stdin); print("analyze_audio: I %s LUFS, LRA %s LU, true peak %s dBTP, %d short-term values" % (d["integratedLufs"], d["loudnessRangeLu"], d["truePeakDbtp"], len(d["shortTerm"])))'

measure() {
  local label=$1
  local -a PLAIN OURS
  for ((i = 0; i < RUNS; i++)); do
    if ((i % 2)); then
      OURS+=("$(time_us ours)"); PLAIN+=("$(time_us plain)")
    else
      PLAIN+=("$(time_us plain)"); OURS+=("$(time_us ours)")
    fi
  done
  local p o
  p=$(m "${PLAIN[@]}"); o=$(m "${OURS[@]}")
  printf '%-24s ffmpeg ebur128 %7s ms   analyze_audio %7s ms   ratio %s\n' "$label" "$(ms "$p")" "$(ms "$o")" "$(ratio "$o" "$p")"
}

echo "$MINUTES-minute 48 kHz stereo track, $RUNS run pairs, medians"
PIN="" measure "whole machine:"
PIN="taskset -c 0,1" measure "pinned to 2 cores:"

rss() { /usr/bin/time -f %M "$TRACKWELD" invoke analyze_audio '{"args":{"path":"'"$1"'"}}' 2>&1 >/dev/null | tail -n 1; }
echo "peak resident memory: $((MINUTES * 6)) s $(rss "$SHORT") KiB, $seconds s $(rss "$TRACK") KiB"
