#!/usr/bin/env bash
# Makes the two files that bench/example-plan.json names and runs that plan from a terminal, printing the
# events. The plan is the reference shape the UI's planner must produce: one task, one video, one audio,
# shortest mode, video and audio copied.
#   bench/run_example_plan.sh [path/to/trackweld]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
trackweld=${1:-$here/../build/trackweld}
folder=/tmp/trackweld-example
mkdir -p "$folder"
printf '1\n00:00:01,000 --> 00:00:04,000\nHello\n' > "$folder/subs.srt"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x180:rate=25:duration=10 \
  -f lavfi -i sine=frequency=440:duration=10 -i "$folder/subs.srt" -map 0 -map 1 -map 2 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -c:s mov_text -metadata title=Promo "$folder/Promo.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=660:duration=8 -c:a aac -b:a 128k "$folder/voiceover.m4a"
"$trackweld" invoke execute_plan "$(cat "$here/example-plan.json")" --events
ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 "$folder/Promo_voiceover.mp4"
