#!/usr/bin/env bash
# The window's start of two builds side by side, under one Xvfb, beside the bare WebKitGTK window:
#   bench/desktop_start_ab.sh path/to/trackweld-A path/to/trackweld-B [runs]
# Each round starts A, B and the bare window (bench/bare_window.c) once each, in an order that turns round by
# round, so that both builds see the same load on a shared machine. Each start gets a fresh HOME and is ended once
# its first screen is drawn. Printed per build: the medians of its own milestones (debug log, ms from the process's
# start: page loaded, ui ready, first screen drawn), the same counted from each run's "page committed" (the page's
# own share), the time to "first screen drawn" taken from outside, and the ratio to the bare window's "ready".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 2 ]] || { echo "usage: $0 trackweld-A trackweld-B [runs]" >&2; exit 2; }
bins=("$(realpath "$1")" "$(realpath "$2")")
runs=${3:-9}
source "$here/bench/start-common.sh"

# start NAME COMMAND TEXT: starts COMMAND with a fresh HOME, waits for TEXT in its output, ends it.
start() {
  local name=$1 command=$2 text=$3 home="$work/home-$name-$run" out="$work/out-$name-$run"
  mkdir -p "$home"
  local begin; begin=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    GSETTINGS_BACKEND=memory TRACKWELD_LOG=debug "$command" >"$out" 2>&1 &
  local pid=$!
  if ! wait_for "$out" "$text"; then
    echo "run $run: $name never reached \"$text\"" >&2; kill "$pid"; wait "$pid" || true; exit 1
  fi
  echo $(( $(now_ms) - begin )) >>"$work/outside-$name"
  kill -TERM "$pid"; wait "$pid" || true
  sleep 0.5
}

names=(A B bare)
for run in $(seq "$runs"); do
  for k in 0 1 2; do
    name=${names[$(( (run + k) % 3 ))]}
    case $name in
      A) start A "${bins[0]}" "first screen drawn after" ;;
      B) start B "${bins[1]}" "first screen drawn after" ;;
      bare) start bare "$work/bare_window" "ready after" ;;
    esac
  done
done

milestone() { sed -nE "s/.*$2 after ([0-9]+) ms.*/\1/p" "$work"/out-"$1"-* | median; }
# since_commit NAME MILESTONE: the median, over the runs, of the milestone's time after that run's "page committed":
# the page's own share of the start, less disturbed by how long the web view's processes took to come up.
since_commit() {
  for out in "$work"/out-"$1"-*; do
    local committed at
    committed=$(sed -nE 's/.*page committed after ([0-9]+) ms.*/\1/p' "$out")
    at=$(sed -nE "s/.*$2 after ([0-9]+) ms.*/\1/p" "$out")
    echo $(( at - committed ))
  done | median
}
bare=$(milestone bare 'ready')
echo "bare WebKitGTK window: ready after ${bare} ms (median of $runs, its own count)"
for i in 0 1; do
  name=${names[$i]}
  ready=$(milestone "$name" 'ui ready'); first=$(milestone "$name" 'first screen drawn')
  printf '%s (%s): page loaded %s ms, ui ready %s ms, first screen drawn %s ms (ratio to the bare window %s);' \
    "$name" "${bins[$i]}" "$(milestone "$name" 'page loaded')" "$ready" "$first" \
    "$(awk -v a="$first" -v b="$bare" 'BEGIN {printf "%.2f", a / (b > 0 ? b : 1)}')"
  echo " from outside, first screen after $(median <"$work/outside-$name") ms"
  echo "  after the page's commit: loaded $(since_commit "$name" 'page loaded') ms, ui ready $(since_commit "$name" 'ui ready') ms," \
    "first screen drawn $(since_commit "$name" 'first screen drawn') ms"
done
echo "(per run, first screen drawn: A $(sed -nE 's/.*first screen drawn after ([0-9]+) ms.*/\1/p' "$work"/out-A-* | tr '\n' ' ')/ B $(sed -nE 's/.*first screen drawn after ([0-9]+) ms.*/\1/p' "$work"/out-B-* | tr '\n' ' '))"
