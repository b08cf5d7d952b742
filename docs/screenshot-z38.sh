#!/bin/bash
# Takes docs/z38.png: Z38's window under a private X server, against the
# simulated scale, after opening the port and capturing one weight.
#   docs/screenshot-z38.sh [BUILD_DIR]     (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
bin=$build/bin
out=$repo/docs/z38.png

work=$(mktemp -d)
sim_pid=""
cleanup() {
  exec 3>&- || true
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator ends when its standard input closes: fd 3, held until we exit.
mkfifo "$work/sim.in"
"$bin/scale-sim" --link "$work/scale" --weight 01250 < "$work/sim.in" > "$work/sim.out" &
sim_pid=$!
exec 3> "$work/sim.in"
for _ in $(seq 1 100); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/sim.out" || { echo "screenshot: scale-sim did not start" >&2; exit 1; }

# A copy of the program in a folder of its own: no Z38.INI left beside the
# build's program can change the picture, and the folder field shows this
# folder, the default.
mkdir "$work/z38"
cp "$bin/Z38" "$bin/libz38-window.so" "$bin/libz38.so" "$work/z38/"

export Z38_COM1="$work/scale" APP="$work/z38" OUT="$out" WORK="$work"
"$repo/tests/support/with-x11.sh" -- bash -c '
  set -euo pipefail
  cd "$WORK"
  "$APP/Z38" & z38=$!
  trap "kill $z38 2>/dev/null || true" EXIT
  win=$(xdotool search --sync --onlyvisible --name "^Mardel Velbric" | head -n1)
  xdotool windowfocus --sync "$win"
  xdotool key alt+a                       # "Abre Porta"
  box=$(xdotool search --sync --onlyvisible --name "^Z38$" | head -n1)
  xdotool windowfocus --sync "$box" key Return            # OK (press closes the box: no --window)
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "^Z38$" >/dev/null || break
    sleep 0.05
  done
  xdotool windowfocus --sync "$win"
  xdotool key alt+c                       # "Capturar"
  sleep 1                                                 # the reading and the repaint
  import -window "$win" "$OUT"
'
echo "wrote $out"
