#!/bin/bash
# One-shot capture benchmark: Z38's command-line run against a bare C program
# doing the same open, ENQ, read and file write, side by side on one
# simulated scale paced at 9600 baud.
#   bench/oneshot.sh [BUILD_DIR] [RUNS]     (default: build, 60 runs each)
# Uses hyperfine when installed (unless ONESHOT_OWN_LOOP=1), else its own
# interleaved loop; prints both medians and their ratio (target: Z38 <= 1.3 x
# bare).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-60}
z38="$build/bin/Z38"
bare="$build/bench/bare_capture"
sim="$build/bin/scale-sim"
for program in "$z38" "$bare" "$sim"; do
  [[ -x $program ]] || { echo "oneshot: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
  { echo quit >&3; } 2>/dev/null || true
  exec 3>&- || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/../scripts/scale-sim.sh"
start_scale_sim "$sim" "$work" --baud 9600 || { echo "oneshot: scale-sim did not start" >&2; exit 1; }

mkdir "$work/z38" "$work/bare"
export Z38_COM1="$work/scale"
unset DISPLAY WAYLAND_DISPLAY Z38_DEBUG
z38_command=("$z38" 1 2 1 0 0 "$work/z38")
bare_command=("$bare" "$work/scale" "$work/bare")

# Both must deliver before timing means anything.
"${z38_command[@]}"
"${bare_command[@]}"
[[ -s $work/z38/PESO.TXT && -s $work/bare/PESO.TXT ]] || { echo "oneshot: a capture delivered nothing" >&2; exit 1; }

median_of() {  # prints the median of the numbers in file $1
  sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

if [[ -z ${ONESHOT_OWN_LOOP:-} ]] && command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/times.json" \
    -n Z38 "${z38_command[*]}" -n bare "${bare_command[*]}" >&2
  # The median of each command, in the order they ran, in seconds.
  grep -o '"median": *[0-9.e-]*' "$work/times.json" | awk '{ print $2 }' >"$work/medians"
  z38_ms=$(awk 'NR == 1 { printf "%.3f", $1 * 1000 }' "$work/medians")
  bare_ms=$(awk 'NR == 2 { printf "%.3f", $1 * 1000 }' "$work/medians")
  tool=hyperfine
else
  : >"$work/z38.times"
  : >"$work/bare.times"
  for ((i = 0; i < runs + 5; i++)); do
    for which in z38 bare; do
      start=$(date +%s%N)
      if [[ $which == z38 ]]; then "${z38_command[@]}"; else "${bare_command[@]}"; fi
      end=$(date +%s%N)
      ((i >= 5)) && echo $(( (end - start) / 1000 )) >>"$work/$which.times"  # microseconds; first 5 warm up
    done
  done
  z38_ms=$(awk '{ printf "%.3f", $1 / 1000 }' <<<"$(median_of "$work/z38.times")")
  bare_ms=$(awk '{ printf "%.3f", $1 / 1000 }' <<<"$(median_of "$work/bare.times")")
  tool="own loop"
fi

ratio=$(awk -v a="$z38_ms" -v b="$bare_ms" 'BEGIN { printf "%.2f", a / b }')
echo "one-shot capture at 9600 baud, $runs runs each ($tool)"
echo "  Z38 1 2 1 0 0 DIR : median $z38_ms ms"
echo "  bare C program    : median $bare_ms ms"
echo "  ratio Z38 / bare  : $ratio (target <= 1.30)"
