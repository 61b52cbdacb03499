#!/usr/bin/env bash
# Measures expand_paths on a folder of 5,000 files and load_user_presets with 500 preset files,
# each through `trackweld invoke` the way scripts reach them, side by side with baselines run in
# the same rounds: a command that does no work (get_platform_info: process start and shutdown),
# and the plain tool doing the same file-system work (find / cat).
# Usage: bench/storage_bench.sh [path/to/trackweld] [rounds]
set -euo pipefail

TRACKWELD=${1:-build/trackweld}
ROUNDS=${2:-21}
[[ -x "$TRACKWELD" ]] || { echo "no executable at $TRACKWELD (build first)" >&2; exit 1; }
TRACKWELD=$(realpath "$TRACKWELD")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
unset XDG_CONFIG_HOME
export TRACKWELD_LOG=warn
mkdir -p "$HOME"

MEDIA="$WORK/media"
mkdir -p "$MEDIA"
(cd "$MEDIA" && for i in $(seq 1 5000); do : > "clip_$i.mov"; done)

PRESETS="$HOME/.config/trackweld/presets"
mkdir -p "$PRESETS"
for i in $(seq 1 500); do
  printf '{\n  "schemaVersion": "1.0",\n  "trackweldVersion": "1.5.0",\n  "name": "preset %s",\n  "createdAt": "2026-05-15T19:12:35.696Z",\n  "settings": {\n    "schemaVersion": "1.0",\n    "formula": [{"id": "video", "uid": "a"}, {"id": "separator", "uid": "b"}, {"id": "audio", "uid": "c"}],\n    "tokenSettings": {"separator": {"char": "_"}, "counter": {"start": 1, "step": 1, "padding": 3, "scope": "per-task"}, "video": {"wrapInParens": false, "replaceSpaces": " ", "replace": {"enabled": true, "from": "_", "to": " "}}},\n    "outputMode": "near_audio",\n    "forcedTranscodeBitrateKbps": 256\n  },\n  "tasksTemplate": [{"enabled": true}]\n}' "$i" > "$PRESETS/preset $i.json"
done

now_ns() { date +%s%N; }
# Runs the command once and prints its wall time in microseconds.
time_us() {
  local start end
  start=$(now_ns)
  "$@" > /dev/null
  end=$(now_ns)
  echo $(( (end - start) / 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Sanity: the commands do what is measured.
count=$("$TRACKWELD" invoke expand_paths "{\"paths\":[\"$MEDIA\"]}" | tr ',' '\n' | wc -l)
[[ "$count" -eq 5000 ]] || { echo "expand_paths returned $count paths" >&2; exit 1; }
listed=$("$TRACKWELD" invoke load_user_presets | grep -o '"schemaVersion":"1.0","trackweldVersion"' | wc -l)
[[ "$listed" -eq 500 ]] || { echo "load_user_presets listed $listed presets" >&2; exit 1; }

declare -a noop expand find_ref load cat_ref
for ((round = 0; round < ROUNDS; round++)); do
  noop+=("$(time_us "$TRACKWELD" invoke get_platform_info)")
  expand+=("$(time_us "$TRACKWELD" invoke expand_paths "{\"paths\":[\"$MEDIA\"]}")")
  find_ref+=("$(time_us find "$MEDIA" -maxdepth 5 -type f -not -name '.*')")
  load+=("$(time_us "$TRACKWELD" invoke load_user_presets)")
  cat_ref+=("$(time_us cat "$PRESETS"/*.json)")
done

m_noop=$(printf '%s\n' "${noop[@]}" | median)
m_expand=$(printf '%s\n' "${expand[@]}" | median)
m_find=$(printf '%s\n' "${find_ref[@]}" | median)
m_load=$(printf '%s\n' "${load[@]}" | median)
m_cat=$(printf '%s\n' "${cat_ref[@]}" | median)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a / 1000 }'; }

echo "rounds: $ROUNDS (medians)"
echo "invoke get_platform_info (no work):       $(ms "$m_noop")"
echo "invoke expand_paths, 5000 files:          $(ms "$m_expand")   x$(ratio "$m_expand" "$m_noop") of no-work invoke, x$(ratio "$m_expand" "$m_find") of find"
echo "  find over the same folder:              $(ms "$m_find")"
echo "  expand_paths work beyond process start: $(ms $((m_expand - m_noop)))"
echo "invoke load_user_presets, 500 files:      $(ms "$m_load")   x$(ratio "$m_load" "$m_noop") of no-work invoke, x$(ratio "$m_load" "$m_cat") of cat"
echo "  cat of the same files:                  $(ms "$m_cat")"
echo "  load_user_presets work beyond start:    $(ms $((m_load - m_noop)))"
