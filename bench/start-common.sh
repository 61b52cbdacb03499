# Shared by the window-start benches (desktop_start.sh, desktop_start_ab.sh); sourced, with `here` set to the
# repository's root. Makes a work folder and a private Xvfb (DISPLAY is exported), both gone when the script
# exits, and compiles the bare WebKitGTK window to $work/bare_window against the same WebKitGTK.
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

gcc -O2 -o "$work/bare_window" "$here/bench/bare_window.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }
# wait_for FILE TEXT: waits (10 ms steps, at most 60 s) until FILE holds TEXT; false when it never does.
wait_for() {
  for _ in $(seq 6000); do grep -aq "$2" "$1" && return 0; sleep 0.01; done
  return 1
}
