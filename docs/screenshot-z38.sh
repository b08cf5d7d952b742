#!/bin/bash
# Takes docs/z38.png: Z38's window under a private X server, against the
# simulated scale, after opening the port and capturing one weight.
#   docs/screenshot-z38.sh [BUILD_DIR]     (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/scale-sim.sh"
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

# The simulator ends when this script does.
start_scale_sim "$bin/scale-sim" "$work" --weight 01250 || { echo "screenshot: scale-sim did not start" >&2; exit 1; }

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
  # The reading is over once OK.TXT is in the program folder (the folder
  # field); the picture is kept once two in a row show the same pixels, the
  # label repainted.
  for _ in $(seq 1 200); do [[ -e "$APP/OK.TXT" ]] && break; sleep 0.05; done
  [[ -e "$APP/OK.TXT" ]] || { echo "screenshot: no reading was delivered" >&2; exit 1; }
  import -window "$win" "$WORK/shot.png"
  for _ in $(seq 1 100); do
    sleep 0.05
    import -window "$win" "$WORK/again.png"
    compare -metric AE "$WORK/shot.png" "$WORK/again.png" null: 2>/dev/null && break
    mv "$WORK/again.png" "$WORK/shot.png"
  done
  cp "$WORK/shot.png" "$OUT"
'
echo "wrote $out"
