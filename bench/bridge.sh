#!/bin/bash
# scale-bridge's benchmark against scale-sim at 9600 baud:
#  - latency: from a weight change on scale-sim to the bridge's page showing
#    it in Debian's headless Chromium, 200 changes (median, p99);
#  - CPU a reading: the bridge reading without pause while a weight that
#    changes at every reading is pushed to a page in Chromium (three spans of
#    3 s), taken before and after Z38's own figure from bench/window.sh in
#    the same run (the real Z38 in continuous reading, the same cycling
#    weights), so the two compare at the same moment's load.
#   bench/bridge.sh [BUILD_DIR] [--no-z38]   (default build; needs scale_bridge,
#   and for Z38's figure what bench/window.sh needs; tests/browser/run.sh --install first)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
with_z38=1
[[ ${2:-} == --no-z38 ]] && with_z38=0
source "$repo/scripts/scale-sim.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# scale-bridge beside its own copy, reading folder $1's scale at 9600 baud;
# sets bridge_pid and bridge_url.
start_bridge() {
  cp "$build/bin/scale-bridge" "$1/"
  Z38_COM1="$1/scale" "$1/scale-bridge" 1 2 0 2 --listen 0 > "$1/bridge.out" &
  bridge_pid=$!
  pids+=("$bridge_pid")
  local deadline=$((SECONDS + 10))
  until bridge_url=$(grep -om1 'http://127[^ ]*' "$1/bridge.out"); do
    ((SECONDS < deadline)) || { echo "bridge.sh: scale-bridge did not start" >&2; exit 1; }
    sleep 0.05
  done
}
readings() { curl -s "${bridge_url}metrics" | awk '$1 == "scale_bridge_readings_total" { print $2 }'; }
cpu_ns() { awk '{ total += $1 } END { print total }' /proc/"$1"/task/*/schedstat; }

echo "== latency: a change on scale-sim to the page's text, headless Chromium, 9600 baud =="
mkdir "$work/latency"
start_scale_sim "$build/bin/scale-sim" "$work/latency" --baud 9600 --weight 01250
pids+=("$sim_pid")
start_bridge "$work/latency"
node "$repo/bench/bridge_latency.mjs" "$bridge_url" "$work/latency/sim.in" 200
kill "$bridge_pid"

cpu_spans() {
  for span in 1 2 3; do
    local c0 n0 c1 n1
    c0=$(cpu_ns "$bridge_pid") n0=$(readings)
    sleep 3
    c1=$(cpu_ns "$bridge_pid") n1=$(readings)
    awk -v c=$((c1 - c0)) -v n=$((n1 - n0)) 'BEGIN { printf "%.1f readings/s, CPU a reading %.3f ms\n", n / 3, c / n / 1e6 }'
  done
}
echo "== CPU a reading: scale-bridge, the weight changing at every reading, pushed to a page in Chromium =="
mkdir "$work/cpu" "$work/chromium"
exec 3>&-
start_scale_sim "$build/bin/scale-sim" "$work/cpu" --baud 9600 --weight 01250 --weight 01255
pids+=("$sim_pid")
start_bridge "$work/cpu"
chromium --headless --no-sandbox --user-data-dir="$work/chromium" --remote-debugging-port=0 "$bridge_url" \
  > /dev/null 2>&1 &
pids+=($!)
sleep 2  # the page connected
echo "scale-bridge, before Z38:"; cpu_spans
if ((with_z38)); then
  echo "Z38 (bench/window.sh, its real Z38 with Leitor, cycling weights):"
  "$repo/bench/window.sh" "$build" 2>&1 | grep -E '^(real Z38 with Leitor|median):' || echo "bench/window.sh failed"
  echo "scale-bridge, after Z38:"; cpu_spans
fi
