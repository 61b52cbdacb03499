#!/usr/bin/env bash
# Cold start of the desktop window under Xvfb and its idle memory.
#   bench/desktop_start.sh [path/to/trackweld] [runs]
# Each run starts trackweld with a fresh HOME and waits for the page's "ready" (the UI's modules have
# run and asked the backend for the version); the time is taken from outside, from just before the
# start. After 3 s of idle, the resident memory of the window process and of its WebKit helper
# processes is read. Printed: every run, then the medians. For scale, the same machine's start of
# `trackweld --version` (no window) is measured side by side and the ratio printed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/trackweld}
runs=${2:-5}
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

: >"$work/ready"; : >"$work/rss_main"; : >"$work/rss_all"; : >"$work/version"
for run in $(seq "$runs"); do
  home="$work/home-$run"; mkdir -p "$home"
  start=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    GSETTINGS_BACKEND=memory TRACKWELD_LOG=debug "$bin" 2>"$work/log-$run" &
  pid=$!
  ready=
  for _ in $(seq 1200); do
    if grep -q "ui ready after" "$work/log-$run"; then ready=$(( $(now_ms) - start )); break; fi
    sleep 0.05
  done
  [[ -n $ready ]] || { echo "run $run: the window never became ready"; kill "$pid"; wait "$pid" || true; exit 1; }
  sleep 3
  main=$(rss_kb "$pid")
  all=$main
  for child in $(pgrep -P "$pid" || true); do all=$(( all + $(rss_kb "$child") )); done
  kill -TERM "$pid"; wait "$pid" || true
  v_start=$(now_ms); "$bin" --version >/dev/null; version=$(( $(now_ms) - v_start ))
  echo "run $run: ready after ${ready} ms; idle RSS window ${main} kB, with WebKit processes ${all} kB; --version ${version} ms"
  echo "$ready" >>"$work/ready"; echo "$main" >>"$work/rss_main"; echo "$all" >>"$work/rss_all"; echo "$version" >>"$work/version"
done
ready=$(median <"$work/ready"); version=$(median <"$work/version")
echo "median of $runs: window ready after ${ready} ms (--version: ${version} ms, ratio $(awk -v a="$ready" -v b="$version" 'BEGIN {printf "%.1f", a / (b > 0 ? b : 1)}'))"
echo "median idle RSS: window process $(( $(median <"$work/rss_main") / 1024 )) MiB, with WebKit processes $(( $(median <"$work/rss_all") / 1024 )) MiB"
