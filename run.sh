#!/bin/bash
# The main job: builds the programs (no tests) and runs Z38 against a scale.
#   ./run.sh                  against the simulated scale (scale-sim on a pseudo-terminal)
#   ./run.sh --port DEVICE    against a real scale on DEVICE (COM1 is mapped to it)
# With a display, Z38's window opens (Leitor beside it); without one, a single
# command-line capture is made into a temporary folder and PESO.TXT is printed.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
source "$(dirname "$0")/scripts/scale-sim.sh"

device=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --port) device="${2:?--port needs a device}"; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

ensure_packages run build
build_programs
bin="$repo_root/build/bin"

work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z "$device" ]]; then
  # The simulator runs until this script ends (scripts/scale-sim.sh).
  start_scale_sim "$bin/scale-sim" "$work" --weight 01250 --weight 01255 --weight 00980 --weight 02500 ||
    { echo "run.sh: scale-sim did not start" >&2; exit 1; }
  pids+=("$sim_pid")
  device="$work/scale"
  echo "Simulated scale on $device (COM1)"
fi
export Z38_COM1="$device"

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  if [[ -x "$bin/Leitor" ]]; then
    "$bin/Leitor" &
    pids+=($!)
  fi
  echo "Z38's window is open; its weights go to $bin/PESO.TXT, where Leitor shows them."
  "$bin/Z38"
else
  mkdir -p "$work/out"
  "$bin/Z38" 1 0 0 2 0 "$work/out/"
  if [[ -f "$work/out/PESO.TXT" ]]; then
    echo "PESO.TXT delivered by the command-line capture:"
    cat "$work/out/PESO.TXT"
  else
    echo "run.sh: no weight was delivered (see Z38_DEBUG=1 $bin/Z38 1 0 0 2 0 $work/out/)" >&2
    exit 1
  fi
fi
