#!/bin/bash
# Amostra as a process, on an X server (run inside tests/support/with-x11.sh):
# it is not linked against the driver and runs without it; with the driver
# beside the program file it loads that one from any current directory.
#   program.sh AMOSTRA DRIVER_LIBRARY
set -euo pipefail
amostra=$1
driver=$2

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts PROGRAM in FOLDER and waits until its window is on the screen; sets
# pid and window.
start() {
  (cd "$2" && exec "$1") &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name 'Exemplo em C\+\+ Builder' | head -n1) ||
    fail "no window from $1"
  kill -0 "$pid" || fail "$1 ended after showing its window"
}

# Clicks the middle of the button at (left, top) within the window (75 x 25).
click() { xdotool mousemove --window "$window" $(($1 + 37)) $(($2 + 12)) click 1; }

echo "-- linking"
dynamic=$(readelf -d "$amostra")
grep -q 'NEEDED.*libz38' <<<"$dynamic" && fail "Amostra is linked against libz38.so"
grep -q 'RUNPATH.*\[\$ORIGIN\]' <<<"$dynamic" || fail "Amostra lacks RUNPATH \$ORIGIN"

echo "-- alone in a folder, without the driver"
mkdir "$work/alone"
cp "$amostra" "$work/alone/"
start "$work/alone/Amostra" "$work/alone"
grep -q 'libz38' "/proc/$pid/maps" && fail "a libz38.so was loaded"
click 360 56  # "Abrir Porta": the failure box, captioned "EX"
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^EX$' | head -n1) || fail "no box after Abrir Porta"
kill -0 "$pid" || fail "Amostra ended after Abrir Porta"
xdotool windowfocus --sync "$box" key Return
timeout 30 bash -c "while xdotool search --onlyvisible --name '^EX\$' >/dev/null; do sleep 0.05; done" ||
  fail "the box did not close"
click 360 152  # "Sair"
status=0
timeout 30 tail --pid="$pid" -f /dev/null || fail "Amostra did not end after Sair"
wait "$pid" || status=$?
pid=""
[[ $status == 0 ]] || fail "Amostra ended with status $status"

echo "-- driver beside the program, started from another folder"
mkdir "$work/program" "$work/elsewhere"
cp "$amostra" "$driver" "$work/program/"
start "$work/program/Amostra" "$work/elsewhere"
grep -q " $work/program/libz38.so\$" "/proc/$pid/maps" || fail "the driver beside the program was not loaded"

echo "ok"
