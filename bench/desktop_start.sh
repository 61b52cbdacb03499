#!/usr/bin/env bash
# Cold start of the desktop window under Xvfb and its idle memory, beside the floor: a bare WebKitGTK window.
#   bench/desktop_start.sh [path/to/trackweld] [runs]
# Each run starts trackweld with a fresh HOME and waits for the page's "ready" (the UI's modules have
# run, its first render is done and it has sent its first commands); the time is taken from outside,
# from just before the start. After 3 s of idle, the resident memory of the window process and of its
# WebKit helper processes is read. Right after, in the same run, bench/bare_window.c (a GTK window
# with one WebKit view loading a one-line page that says "ready" the same way) is started and timed
# alike: what no page of ours can beat on this machine. Printed: every run, the milestones of
# trackweld's start from its log, then the medians and the ratio to the bare window. For scale, the
# start of `trackweld --version` (no window) is measured too.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/trackweld}
runs=${2:-5}
source "$here/bench/start-common.sh"
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

: >"$work/ready"; : >"$work/rss_main"; : >"$work/rss_all"; : >"$work/version"; : >"$work/bare"
for run in $(seq "$runs"); do
  home="$work/home-$run"; mkdir -p "$home"
  start=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    GSETTINGS_BACKEND=memory TRACKWELD_LOG=debug "$bin" 2>"$work/log-$run" &
  pid=$!
  if ! wait_for "$work/log-$run" "ui ready after"; then
    echo "run $run: the window never became ready"; kill "$pid"; wait "$pid" || true; exit 1
  fi
  ready=$(( $(now_ms) - start ))
  sleep 3
  main=$(rss_kb "$pid")
  all=$main
  for child in $(pgrep -P "$pid" || true); do all=$(( all + $(rss_kb "$child") )); done
  kill -TERM "$pid"; wait "$pid" || true
  v_start=$(now_ms); "$bin" --version >/dev/null; version=$(( $(now_ms) - v_start ))
  sleep 1
  bare_home="$work/bare-home-$run"; mkdir -p "$bare_home"
  start=$(now_ms)
  HOME=$bare_home XDG_CONFIG_HOME=$bare_home/.config XDG_CACHE_HOME=$bare_home/.cache \
    XDG_DATA_HOME=$bare_home/.local/share GSETTINGS_BACKEND=memory "$work/bare_window" >"$work/bare-$run" 2>/dev/null &
  bare_pid=$!
  if ! wait_for "$work/bare-$run" "ready after"; then
    echo "run $run: the bare window never became ready"; kill "$bare_pid"; exit 1
  fi
  bare=$(( $(now_ms) - start ))
  kill -TERM "$bare_pid"; wait "$bare_pid" || true
  echo "run $run: ready after ${ready} ms (bare window ${bare} ms); idle RSS window ${main} kB, with WebKit processes ${all} kB; --version ${version} ms"
  echo "$ready" >>"$work/ready"; echo "$main" >>"$work/rss_main"; echo "$all" >>"$work/rss_all"; echo "$version" >>"$work/version"
  echo "$bare" >>"$work/bare"
  sleep 1
done
# trackweld's own account of its start (its debug log): each milestone's median, in ms from the process's start.
milestone() { sed -nE "s/.*$1 after ([0-9]+) ms.*/\1/p" "$work"/log-* | median; }
echo "trackweld's start, median ms from its process start: toolkit $(milestone 'window toolkit starting')," \
  "view made $(milestone 'view made'), window shown $(milestone 'window shown'), page committed" \
  "$(milestone 'page committed'), page loaded $(milestone 'page loaded'), ready $(milestone 'ui ready')," \
  "first screen drawn $(milestone 'first screen drawn')"
ready=$(median <"$work/ready"); version=$(median <"$work/version")
echo "median of $runs: window ready after ${ready} ms (--version: ${version} ms, ratio $(awk -v a="$ready" -v b="$version" 'BEGIN {printf "%.1f", a / (b > 0 ? b : 1)}'))"
bare=$(median <"$work/bare")
echo "median of $runs: bare WebKitGTK window ready after ${bare} ms; trackweld / bare window $(awk -v a="$ready" -v b="$bare" 'BEGIN {printf "%.2f", a / (b > 0 ? b : 1)}')"
echo "median idle RSS: window process $(( $(median <"$work/rss_main") / 1024 )) MiB, with WebKit processes $(( $(median <"$work/rss_all") / 1024 )) MiB"
