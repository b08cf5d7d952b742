#!/bin/bash
# Amostra as a process, on an X server (run inside tests/support/with-x11.sh):
# it is not linked against the driver and runs without it; with the driver
# beside the program file it loads that one from any current directory and
# weighs on the simulated scale into that directory.
#   program.sh AMOSTRA DRIVER_LIBRARY SCALE_SIM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/scale-sim.sh"
amostra=$1
driver=$2
scale_sim=$3

work=$(mktemp -d)
pid=""
sim_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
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

# Presses keys in the window. Its buttons have no accelerators: "Abrir
# Porta" has the focus when the window shows (and after its box), then come
# "Fechar Porta", "Pesar", "Sair".
press() { xdotool windowfocus --sync "$window" key "$@"; }

# Waits for the box captioned "EX" and closes it with Enter.
close_box() {
  local box
  box=$(timeout 30 xdotool search --sync --onlyvisible --name '^EX$' | head -n1) || fail "no box \"EX\""
  kill -0 "$pid" || fail "Amostra ended while showing a box"
  xdotool windowfocus --sync "$box" key Return
  timeout 30 bash -c "while xdotool search --onlyvisible --name '^EX\$' >/dev/null; do sleep 0.05; done" ||
    fail "the box did not close"
}

# Presses "Sair" ($1: the keys that reach it) and expects the program to
# end with status 0.
quit() {
  local status=0
  press "$@"
  timeout 30 tail --pid="$pid" -f /dev/null || fail "Amostra did not end after Sair"
  wait "$pid" || status=$?
  pid=""
  [[ $status == 0 ]] || fail "Amostra ended with status $status"
}

echo "-- linking"
dynamic=$(readelf -d "$amostra")
grep -q 'NEEDED.*libz38' <<<"$dynamic" && fail "Amostra is linked against libz38.so"
# The sanitizer build gives it the old-style RPATH instead, which glibc still
# searches when the sanitizer's runtime makes the dlopen call.
search_path=RUNPATH
grep -q 'NEEDED.*libasan' <<<"$dynamic" && search_path=RPATH
grep -q "$search_path.*\[\\\$ORIGIN\]" <<<"$dynamic" || fail "Amostra lacks $search_path \$ORIGIN"

echo "-- alone in a folder, without the driver"
mkdir "$work/alone"
cp "$amostra" "$work/alone/"
start "$work/alone/Amostra" "$work/alone"
grep -q 'libz38' "/proc/$pid/maps" && fail "a libz38.so was loaded"
press space  # "Abrir Porta": the failure box
close_box
press Tab Tab space  # "Pesar": no box, no file
quit Tab space  # "Sair"
[[ -e "$work/alone/PESO.TXT" ]] && fail "PESO.TXT without a driver"

echo "-- driver beside the program, started from another folder, scale on COM1"
mkdir "$work/program" "$work/elsewhere"
cp "$amostra" "$driver" "$work/program/"
start_scale_sim "$scale_sim" "$work" --weight 01234 || fail "scale-sim did not start"
export Z38_COM1="$work/scale"
start "$work/program/Amostra" "$work/elsewhere"
grep -q " $work/program/libz38.so\$" "/proc/$pid/maps" || fail "the driver beside the program was not loaded"
press space  # "Abrir Porta"
close_box
press Tab Tab space  # "Pesar": the weight goes to PESO.TXT in the current folder
timeout 30 bash -c "until [[ -e '$work/elsewhere/OK.TXT' ]]; do sleep 0.05; done" || fail "no weight delivered"
[[ $(head -c5 "$work/elsewhere/PESO.TXT") == 01234 ]] || fail "PESO.TXT holds $(cat "$work/elsewhere/PESO.TXT")"
quit Tab space  # "Sair"

echo "ok"
