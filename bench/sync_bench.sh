#!/usr/bin/env bash
# The sync detector against plain ffmpeg decoding the same audio to null, side by side in one run:
#   (a) one 60-minute episode and its dub: the analysis / both streams decoded to null (goal <= 2.0);
#   (b) a season of 40 episodes and 80 dubs by name, every pair through detect_sync, 2 at a time on 2 cores
#       (taskset -c 0,1) / every file's plain decode one after another on the same cores (goal <= 0.7);
#   (c) the peak memory of one 2-hour pair's analysis against a 10-minute pair's (flat: a long file keeps only its
#       head; the parts each search reads are decoded again, by seeking).
#
#   bench/sync_bench.sh [BUILD_DIR]     (default: build; sync_bench is built there when it is missing)
#
# The long files are made once, with ffmpeg's own sources (a seeded noise bed that both sides share, and other
# noise standing in for each side's speech), in BUILD_DIR/bench/sync-media.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bench=$build/bench/sync_bench
if [[ ! -x $bench ]]; then
  echo "building sync_bench (turns TRACKWELD_BENCH on in $build)..." >&2
  cmake -S "$here" -B "$build" -DTRACKWELD_BENCH=ON >/dev/null
  cmake --build "$build" --target sync_bench --parallel 4 >/dev/null
fi
media=$build/bench/sync-media
mkdir -p "$media"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

# pair NAME SECONDS SEED SHIFT_SECONDS VIDEO_CODEC_ARGS... : NAME.mkv (AAC or FLAC mix) and NAME.dub.flac
make_pair() {
  local name=$1 seconds=$2 seed=$3 shift=$4 video_audio=$5
  [[ -f $media/$name.mkv && -f $media/$name.dub.flac ]] && return 0
  local bed="anoisesrc=d=$(awk -v s="$seconds" -v h="$shift" 'BEGIN { print s + h }'):c=pink:r=48000:a=0.3:seed=$seed"
  local talk="anoisesrc=d=$seconds:c=brown:r=48000:a=0.25:seed=$((seed + 1)),volume=eval=frame:volume='gt(sin(t*2.3)+sin(t*0.71),0.4)'"
  local dub_talk="anoisesrc=d=$seconds:c=brown:r=48000:a=0.25:seed=$((seed + 2)),volume=eval=frame:volume='gt(sin(t*1.9)+sin(t*0.53),0.4)'"
  # shellcheck disable=SC2086
  "${ff[@]}" -f lavfi -i "color=s=64x36:r=2:d=$seconds" -f lavfi -i "$bed,atrim=end=$seconds" -f lavfi -i "$talk" \
    -filter_complex "[1:a][2:a]amix=inputs=2:normalize=0,pan=stereo|c0=c0|c1=c0[a]" -map 0:v -map "[a]" \
    -c:v libx264 -preset ultrafast -g 4 $video_audio "$media/.$name.mkv"
  "${ff[@]}" -f lavfi -i "$bed,atrim=start=$shift,asetpts=N/SR/TB,lowpass=5000,volume=0.7" -f lavfi -i "$dub_talk" \
    -filter_complex "[0:a][1:a]amix=inputs=2:normalize=0,pan=stereo|c0=c0|c1=c0[a]" -map "[a]" -c:a flac \
    "$media/.$name.dub.flac"
  mv "$media/.$name.mkv" "$media/$name.mkv"
  mv "$media/.$name.dub.flac" "$media/$name.dub.flac"
}
export -f make_pair
export media
export ff_args="${ff[*]}"

echo "making the long files (once)..." >&2
# A keyframe every 2 s, as in an episode: a long file's windows are decoded again by seeking, and a seek into an
# MKV lands on the picture's keyframe before it (with x264's default of 250 frames at 2 fps, 125 s of audio a seek).
make_pair hour-g2s 3600 11 3.5 "-c:a aac -b:a 160k"
make_pair two-hours-g2s 7200 21 2.0 "-c:a flac"
make_pair ten-minutes 600 31 2.0 "-c:a flac"
# The season: 40 episodes of 3 minutes, each with two dubs (the second a copy of the first, as a second language
# with the same bed would be for the detector).
season=$media/season.tsv
: >"$season.part"
for e in $(seq 1 40); do
  echo "$e"
done | xargs -P 4 -I{} bash -c 'ff=($ff_args); make_pair ep{} 180 $((1000 + {} * 10)) 1.25 "-c:a aac -b:a 160k"; [[ -f $media/ep{}.dub2.flac ]] || cp "$media/ep{}.dub.flac" "$media/ep{}.dub2.flac"'
for e in $(seq 1 40); do
  printf '%s\t%s\n' "$media/ep$e.mkv" "$media/ep$e.dub.flac" "$media/ep$e.mkv" "$media/ep$e.dub2.flac" >>"$season.part"
done
mv "$season.part" "$season"

echo "== (a) one 60-minute episode and one dub"
"$bench" episode "$media/hour-g2s.mkv" "$media/hour-g2s.dub.flac" 3
echo "== (b) a season of 40 episodes and 80 dubs, 2 at a time on cores 0 and 1"
taskset -c 0,1 "$bench" season "$season" 2
echo "== (c) memory of one 10-minute pair, then of one 2-hour pair"
"$bench" memory "$media/ten-minutes.mkv" "$media/ten-minutes.dub.flac"
"$bench" memory "$media/two-hours-g2s.mkv" "$media/two-hours-g2s.dub.flac"
