#!/usr/bin/env bash
# Runs every benchmark of bench/ in one go and prints every ratio and figure beside its goal, in one table.
#
#   bench/all.sh [path/to/trackweld] [--only NAME[,NAME...]]
#     NAME: probe, meter, storage, download, execute, dubbing, check, desktop, planner, engines, preview, settings, sync
#
# Each benchmark's full output is kept in a log folder (printed at the end). A benchmark that fails or
# prints nothing readable shows "failed" in the table, and the script exits 1 then; a figure over its
# goal is marked but does not fail the run (figures move with the machine's load).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

trackweld=build/trackweld only=""
while (($#)); do
  case $1 in
    --only) only=$2; shift 2 ;;
    *) trackweld=$1; shift ;;
  esac
done
[[ -x $trackweld ]] || { echo "no executable at $trackweld (build it first)" >&2; exit 1; }
logs=$(mktemp -d /tmp/trackweld-bench.XXXXXX)

rows=()     # "name|figure|goal|verdict"
failed=0
wanted() { [[ -z $only || ",$only," == *",$1,"* ]]; }

# run NAME COMMAND... : runs one benchmark into its log; false when it failed.
run() {
  local name=$1; shift
  echo "running $name..." >&2
  if ! "$@" >"$logs/$name.log" 2>&1; then
    echo "  $name failed (see $logs/$name.log)" >&2
    return 1
  fi
}
# pick NAME REGEX : the first capture group of the first line of NAME's log matching REGEX (sed -E; the whole line is
# replaced by the group, so REGEX may match anywhere in it; "#" may not appear in REGEX).
pick() {
  local regex=$2
  [[ $regex == ^* ]] || regex=".*$regex"
  sed -nE "s#$regex.*#\\1#p" "$logs/$1.log" | head -n 1
}
# add LABEL FIGURE GOAL [COMPARE]: COMPARE is "le LIMIT" or "ge LIMIT" on the figure's leading number.
add() {
  local label=$1 figure=$2 goal=$3 compare=${4:-} verdict=""
  if [[ -z $figure ]]; then
    figure="failed" verdict="FAILED"; failed=1
  elif [[ -n $compare ]]; then
    local number=${figure%% *} op=${compare%% *} limit=${compare#* }
    if awk -v v="$number" -v l="$limit" -v op="$op" 'BEGIN { exit !(op == "le" ? v <= l : v >= l) }'; then
      verdict="ok"
    else
      verdict="OVER GOAL"
    fi
  fi
  rows+=("$label|$figure|$goal|$verdict")
}

if wanted probe; then
  run probe bench/probe_bench.sh 15 "$trackweld"
  add "probe_video in process / plain ffprobe" "$(pick probe '^probe_video in-process .*ratio ([0-9.]+)')" "<= 1.10" "le 1.10"
  add "first get_ffmpeg_status in process / ffmpeg -version" \
    "$(pick probe '^first get_ffmpeg_status in-process .*ratio ([0-9.]+)')" "-"
  add "invoke probe_video / plain ffprobe (process start included)" "$(pick probe '^invoke probe_video .*ratio ([0-9.]+)')" "-"
fi

if wanted meter; then
  run meter bench/meter_bench.sh 3 "$trackweld"
  add "analyze_audio, 60-minute stereo track / ffmpeg ebur128=peak=true" \
    "$(pick meter '^whole machine: .*ratio ([0-9.]+)')" "<= 1.0" "le 1.0"
  add "the same, both pinned to two cores" "$(pick meter '^pinned to 2 cores: .*ratio ([0-9.]+)')" "<= 1.0" "le 1.0"
fi

if wanted storage; then
  run storage bench/storage_bench.sh "$trackweld"
  add "invoke expand_paths, 5,000 files / find" "$(pick storage '^invoke expand_paths.* x([0-9.]+) of find')" "-"
  add "invoke load_user_presets, 500 files / cat" "$(pick storage '^invoke load_user_presets.* x([0-9.]+) of cat')" "-"
fi

if wanted download; then
  run download bench/download_bench.sh "$trackweld"
  add "download: peak memory growth for 99 MB more (KiB)" "$(pick download '^peak RSS, 100 MB archive: .*\(growth (-?[0-9]+) KiB')" "flat"
  add "download: hashing speed / sha256sum" "$(pick download '^hashing speed / sha256sum speed: ([0-9.]+)')" "-"
fi

if wanted execute; then
  run execute python3 bench/execute_plan_overhead.py --trackweld "$trackweld"
  add "execute_plan, 50 copy operations, auto at once / bash loop" \
    "$(pick execute 'median ratios to the bash loop: auto ([0-9.]+)')" "<= 0.7" "le 0.7"
  add "execute_plan, 50 copy operations, one at a time / bash loop" \
    "$(pick execute 'median ratios to the bash loop: auto [0-9.]+ \(goal <= 0.7\), one at a time ([0-9.]+)')" "-"
  add "execute_plan peak memory, 1,000 / 100 operations, 4 at once" \
    "$(pick execute '^peak resident memory, .*operations \(4 at once\): ([0-9.]+)')" "-"
fi

if wanted dubbing; then
  run dubbing python3 bench/dubbing_batch.py --trackweld "$trackweld"
  add "execute_plan, 40-episode dubbing batch (80 tracks) / bash loop" "$(pick dubbing 'median ratio trackweld / bash loop = ([0-9.]+)')" "-"
fi

if wanted check; then
  run check python3 bench/output_check_cost.py --trackweld "$trackweld"
  add "output check / its 60 s copy/copy operation (%)" "$(pick check 'median output check share = ([0-9.]+) %')" "<= 10" "le 10"
fi

if wanted desktop; then
  run desktop bench/desktop_start.sh "$trackweld" 5
  add "window ready (ms, median under Xvfb)" "$(pick desktop 'window ready after ([0-9.]+) ms')" "<= 1000" "le 1000"
  add "window ready / bare WebKitGTK window" "$(pick desktop 'trackweld / bare window ([0-9.]+)')" "<= 1.3" "le 1.3"
  add "window: first screen drawn (ms from process start, median)" "$(pick desktop 'first screen drawn ([0-9]+)')" "-"
  add "window ready / trackweld --version" "$(pick desktop 'window ready after .*ratio ([0-9.]+)\)')" "-"
fi

if wanted planner; then
  run planner node bench/planner.bench.mjs
  # "time per operation against 10000 (fresh heap): a / b / c" for 1,000 / 10,000 / 100,000 operations.
  per_op=$(pick planner '^time per operation against [0-9]+ \(fresh heap\): (.*) \(1\.00.*')
  ten=$(awk -F' / ' '{print $2}' <<<"$per_op") hundred=$(awk -F' / ' '{print $3}' <<<"$per_op")
  add "planner: per operation at 100,000 / at 10,000 (Node)" \
    "$( [[ -n $ten && -n $hundred ]] && awk -v a="$hundred" -v b="$ten" 'BEGIN { printf "%.2f", a / b }')" "<= 1.3" "le 1.3"
  add "planner: 10,000 operations back to back (ms, Node)" \
    "$(awk '{ gsub(/[()]/, " ") } $1 == "10000" { print $4; exit }' "$logs/planner.log")" "<= 20" "le 20"
fi

if wanted engines; then
  run engines node bench/planner.engines.mjs "$trackweld"
  add "planner: 10,000 back to back in the window's engine (ms)" \
    "$(awk '/median ms of buildPlan/ { engine++ } engine == 1 && $1 == "10000" { print $3; exit }' "$logs/engines.log")" "<= 20" "le 20"
fi

if wanted preview; then
  run preview node bench/preview.open-scroll.mjs
  add "plan preview, 10,000 operations: open to rows drawn (ms)" \
    "$(pick preview 'open the list \(median of 7\):.*rows drawn ([0-9.]+) ms')" "-"
  add "plan preview: longest task while scrolling" "$(pick preview 'longest task ([^(]*) \(')" "-"
fi

if wanted simultaneous; then
  run simultaneous env TRACKWELD_BIN="$trackweld" node bench/simultaneous.browser.mjs
  add "8 AAC transcodes through the page / plain ffmpeg in sequence" "$(pick simultaneous '^8 × 60 s PCM.*median ([0-9.]+)')" "<= 0.6" "le 0.6"
  add "100 videos analysed through the page / plain ffprobe in sequence" "$(pick simultaneous '^100 videos analysed.*median ([0-9.]+)')" "<= 0.6" "le 0.6"
fi

if wanted qc; then
  run qc python3 bench/qc_batch.py --trackweld "$trackweld"
  add "QC: 40 episodes with EBU R128 + Measure / the same with None" "$(pick qc '^QC stage.*median ratio [^=]*= ([0-9.]+)')" "<= 1.3" "le 1.3"
fi

if wanted sync; then
  # sync_bench is built in the executable's build folder when it is missing there.
  run sync bench/sync_bench.sh "$(dirname "$trackweld")"
  add "sync: 60-min episode analysis / its two decodes to null in turn" "$(pick sync '^episode analysis / plain decodes one after the other: ratio ([0-9.]+)')" "<= 2.0" "le 2.0"
  add "sync: 60-min episode analysis / one ffmpeg run decoding both" "$(pick sync '^episode analysis / plain decode in one run: ratio ([0-9.]+)')" "-"
  add "sync: season, 80 pairs 2 at once / each pair's decodes in turn" "$(pick sync "^season analysis / each pair's decodes.*ratio ([0-9.]+)")" "<= 0.7" "le 0.7"
  add "sync: season / each file's decode once, in turn" "$(pick sync "^season analysis / each file's decode.*ratio ([0-9.]+)")" "-"
  add "sync: peak memory of a 2-hour pair (MB)" "$(pick sync '^peak memory of the analysis: ([0-9]+) MB')" "bounded"
fi

if wanted settings; then
  run settings node bench/settings.edit-latency.mjs
  add "settings edit -> preview line, 1,000 operations (ms)" "$(pick settings 'median ([0-9]+) ms')" "-"
fi

echo
printf '%-62s %-14s %-10s %s\n' "figure" "measured" "goal" ""
printf '%-62s %-14s %-10s %s\n' "------" "--------" "----" ""
for row in "${rows[@]}"; do
  IFS='|' read -r label figure goal verdict <<<"$row"
  printf '%-62s %-14s %-10s %s\n' "$label" "$figure" "$goal" "$verdict"
done
echo
echo "full outputs: $logs"
exit $failed
