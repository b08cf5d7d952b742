#!/bin/bash
# Z38's window benchmark, on a private X server (Xvfb):
#  - continuous reading against scale-sim --baud 9600, as a share of the wire
#    bound (8 characters of 10 bits a reading: 120 readings/s), beside the
#    driver alone and the window with a 0 ms timer for comparison;
#  - main() to the window's first paint, in process (median of 10);
#  - the real Z38: launch to window mapped (median of 10); then continuous
#    reading at 9600 baud with the real Leitor beside it taking every weight:
#    readings/s and the CPU time of each program per reading (three spans of
#    3 s, and their medians), and Z38's peak resident memory;
#  - the floor: a bare C loop doing the same exchange and delivery on the same
#    line and folder, with nothing around it (bare_continuous), each delivery
#    taken in turn three times;
#  - a scale at rest (one weight) and one whose weight changes every reading:
#    the bare loop writing a new PESO.TXT each reading, then the real Z38 with
#    the real Leitor beside it taking every weight: readings/s, CPU time a
#    reading, and the disk's write and discard requests a reading (from
#    /sys/dev/block/*/stat), into a private ext4 on a loop device as root.
#   bench/window.sh [BUILD_DIR]     (default: build; needs window_bench built)
#   SPAN=SECONDS                    the length of each side-by-side case (10)
#   BEFORE=BIN_DIR                  also an earlier build's Z38, libz38-window.so
#                                   and libz38.so, beside the current one
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
export BENCH="$build/bench/window_bench" BARE="$build/bench/bare_continuous" BIN="$build/bin" SCRIPTS="$repo/scripts"
export BEFORE=${BEFORE:+$(cd "$BEFORE" && pwd)} SPAN=${SPAN:-10}
[[ -x "$BENCH" && -x "$BARE" ]] || { echo "window.sh: build the window_bench and bare_continuous targets first" >&2; exit 1; }

exec "$repo/tests/support/with-x11.sh" -- bash -c '
set -euo pipefail
source "$SCRIPTS/scale-sim.sh"
median() { sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
# Polls a command every $1 seconds until it succeeds, for up to 20 s.
poll() {
  local every=$1 deadline=$((SECONDS + 20)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "window.sh: gave up waiting for: $*" >&2; exit 1; }
    sleep "$every"
  done
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The root watcher on descriptor 4 listens once it reports a change of a
# property of the root, which is made again until it does (20 s at most).
watcher_listens() {
  local deadline=$((SECONDS + 20)) line
  until ((SECONDS >= deadline)); do
    xprop -root -f _Z38_BENCH 8s -set _Z38_BENCH "$1"
    while read -r -t 0.05 -u 4 line; do
      [[ $line == PropertyNotify* ]] && return 0
    done
  done
  echo "window.sh: the root watcher did not start" >&2; exit 1
}
# CPU time a process has used so far, all its threads, in nanoseconds.
cpu_ns() {
  local total=0 run rest f
  for f in /proc/$1/task/*/schedstat; do
    read -r run rest < "$f" 2>/dev/null && total=$((total + run))
  done
  echo $total
}
# Requests scale-sim has answered so far.
answered() {
  local before after
  before=$(wc -l < sim.out)
  echo count >&3
  after=$before
  until ((after > before)); do sleep 0.01; after=$(wc -l < sim.out); done
  tail -n1 sim.out | sed -n "s/^ok //p"
}

echo "== continuous reading, 9600 baud =="
"$BENCH" driver 5 9600 0
for run in 1 2 3; do "$BENCH" rate 5 9600; done
"$BENCH" rate 5 9600 0
"$BENCH" window 5 9600

echo "== first paint, in process =="
for run in $(seq 1 10); do
  "$BENCH" paint | sed -n "s/^first paint: \([0-9.]*\) ms after main().*/\1/p"
done | median | sed "s/^/median main() to first paint: /; s/$/ ms/"

work=$(mktemp -d)
deliveries="$work/deliveries" loop=""
trap "exec 3>&- 2>/dev/null; umount \"$deliveries\" 2>/dev/null; [[ -z \$loop ]] || losetup -d \$loop; rm -rf \"$work\"" EXIT
cp "$BIN/Z38" "$BIN/libz38-window.so" "$BIN/libz38.so" "$BIN/Leitor" "$work/"
cd "$work"
title="^Mardel Velbric - Z38_Z38A: Z38 - V. 1.13$"

echo "== the real Z38 =="
# One X client watches the root for the window being mapped (polling the
# server with short-lived clients would load it and skew the figure).
for run in $(seq 1 10); do
  mkfifo "events.$run"
  xev -root -event substructure -event property > "events.$run" & watcher=$!
  exec 4< "events.$run"
  watcher_listens "$run"
  start=$(now_ms)
  ./Z38 2>/dev/null & pid=$!
  while read -r -t 20 -u 4 line; do
    [[ $line == MapNotify* ]] || continue
    read -r -t 20 -u 4 detail
    [[ $detail == *"override NO"* ]] && break
  done
  echo $(( $(now_ms) - start ))
  exec 4<&-
  kill $pid $watcher; wait $pid $watcher 2>/dev/null || true
done | median | sed "s/^/median launch to window mapped: /; s/$/ ms/"

# The weights go to a file system of their own on a loop device when one can
# be made (as root), so that the disk writes counted are theirs alone; else to
# the scratch folder, whose disk other programs write to as well.
mkdir "$deliveries"
if [[ $(id -u) == 0 ]] && truncate -s 256M disk.img && mkfs.ext4 -q -F disk.img 2>/dev/null &&
   loop=$(losetup -f --show disk.img 2>/dev/null) && mount "$loop" "$deliveries" 2>/dev/null; then
  echo "deliveries into a private ext4 on $loop, mounted as the root file system is: $(findmnt -no OPTIONS -T "$deliveries")"
else
  [[ -z $loop ]] || losetup -d "$loop"
  loop=""
  echo "deliveries into the scratch folder: its disk counts every other program'"'"'s writes too"
fi
stat_file=/sys/dev/block/$(findmnt -no MAJ:MIN -T "$deliveries" | tr -d " ")/stat
# Requests the disk has completed so far: writes and discards.
disk_requests() { awk "{ print \$5, \$12 }" "$stat_file"; }
span=${SPAN:-10}   # seconds a case, two commits of the journal (every 5 s) at least

# A scale at rest answers one weight; a changing one a new weight every reading.
start_sim() {
  case $1 in
    rest) start_scale_sim "$BIN/scale-sim" "$work" --baud 9600 --weight 01250 ;;
    changing) start_scale_sim "$BIN/scale-sim" "$work" --baud 9600 --weight 01250 --weight 01255 ;;
  esac
}
stop_sim() { exec 3>&-; wait "$sim_pid" 2>/dev/null || true; rm -f sim.in sim.out; }

# writes discards readings: the disk requests a reading, as "w d".
per_reading() { awk -v w=$1 -v d=$2 -v n=$3 "BEGIN { printf \"%.3f writes, %.3f discards\", w / n, d / n }"; }

# The floor: the bare loop, the same line and folder, a new PESO.TXT each
# reading; with $2 = leitor the real Leitor beside it taking every weight, as
# it takes those of Z38 (then OK.TXT is made anew each reading, as for Z38).
start_leitor() {  # start_leitor FOLDER: Leitor from its own folder, which it watches
  cp "$BIN/Leitor" "$1/"
  (cd "$1" && exec ./Leitor) & leitor_pid=$!
  poll 0.02 xdotool search --onlyvisible --name "Leitura do arquivo"
}
stop_leitor() { kill $leitor_pid; wait $leitor_pid 2>/dev/null || true; leitor_pid=""; }
bare_case() {
  local reader=$2 folder="$deliveries/bare"
  start_sim "$1"
  rm -rf "$folder"; mkdir -p "$folder"
  [[ $reader == leitor ]] && start_leitor "$folder"
  read -r w0 d0 < <(disk_requests)
  line=$("$BARE" "$work/scale" "$folder" files "$span")
  read -r w1 d1 < <(disk_requests)
  [[ $reader == leitor ]] && stop_leitor
  stop_sim
  n=$(sed -n "s/.*: \([0-9]*\) readings, .*/\1/p" <<< "$line")
  echo "$line$( [[ $reader == leitor ]] && echo ", with Leitor"); disk a reading: $(per_reading $((w1 - w0)) $((d1 - d0)) $n)"
}

# The real Z38 (from folder $2) delivering into its own folder of the
# deliveries file system; with $4 = leitor the real Leitor beside it taking
# every weight.
z38_case() {
  local weights=$1 from=$2 label=$3 reader=$4 app="$deliveries/z38"
  start_sim "$weights"
  rm -rf "$app"; mkdir "$app"
  cp "$from/Z38" "$from/libz38-window.so" "$from/libz38.so" "$app/"
  printf "[CFG]\r\nBaudRate=2\r\n" > "$app/Z38.INI"   # 9600 baud
  leitor_pid=""
  [[ $reader == leitor ]] && start_leitor "$app"
  (cd "$app" && Z38_COM1="$work/scale" exec ./Z38) & pid=$!
  poll 0.02 xdotool search --onlyvisible --name "$title"
  win=$(xdotool search --onlyvisible --name "$title" | head -n1)
  xdotool windowfocus --sync "$win"; xdotool key alt+a      # Abre Porta
  poll 0.02 xdotool search --onlyvisible --name "^Z38$"
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^Z38$" | head -n1)"; xdotool key Return
  poll 0.02 no_box
  xdotool windowfocus --sync "$win"; xdotool key Tab Tab Tab space   # Contínuo, three stops after Abre Porta
  poll 0.02 test -f "$app/PESO.TXT"                        # the first reading delivered
  z0=$(cpu_ns $pid); l0=$(cpu_ns ${leitor_pid:-$$}); n0=$(answered); t0=$(date +%s%N); read -r w0 d0 < <(disk_requests)
  sleep "$span"
  z1=$(cpu_ns $pid); l1=$(cpu_ns ${leitor_pid:-$$}); n1=$(answered); t1=$(date +%s%N); read -r w1 d1 < <(disk_requests)
  n=$((n1 - n0))
  ((n > 0)) || { echo "window.sh: the real Z38 took no reading" >&2; exit 1; }
  [[ "$(tr -d "\r" < "$app/PESO.TXT")" == 0125[05] ]] || { echo "window.sh: PESO.TXT holds no weight" >&2; exit 1; }
  awk -v n=$n -v t=$((t1 - t0)) -v z=$((z1 - z0)) -v l=$((l1 - l0)) -v label="$label" -v reader=$reader "BEGIN {
    printf \"%s: %.1f readings/s (%.1f %% of the wire bound), CPU a reading: Z38 %.3f ms\",
      label, n / (t / 1e9), 100 * n / (t / 1e9) / 120, z / n / 1e6
    if (reader == \"leitor\") printf \", Leitor %.3f ms\", l / n / 1e6
    printf \"; \" }"
  echo "disk a reading: $(per_reading $((w1 - w0)) $((d1 - d0)) $n)"
  grep -E "VmHWM" /proc/$pid/status | tr -s " \t" " " | sed "s/^/  Z38 after $span s of continuous reading: /"
  xdotool windowfocus --sync "$win"; xdotool key Escape
  wait $pid
  [[ -z $leitor_pid ]] || stop_leitor
  stop_sim
}
no_box() { ! xdotool search --onlyvisible --name "^Z38$"; }

echo "== the floor: a bare loop, same line, same folder =="
for run in 1 2 3; do
  start_sim changing
  mkdir -p "$deliveries/bare"
  for delivery in none files inplace; do "$BARE" "$work/scale" "$deliveries/bare" $delivery 3; done
  stop_sim
done
rm -rf "$deliveries/bare"

# Side by side, case by case: the bare loop, the real Z38, and with
# BEFORE=BIN_DIR an earlier build of Z38 and its driver; each alone, then
# each with the real Leitor taking every weight.
for weights in rest changing; do
  echo "== a scale $( [[ $weights == rest ]] && echo "at rest (the same weight every reading)" || echo "whose weight changes every reading"), $span s each =="
  for reader in alone leitor; do
    bare_case "$weights" $reader
    z38_case "$weights" "$BIN" "real Z38$( [[ $reader == leitor ]] && echo " with Leitor")" $reader
    if [[ -n ${BEFORE:-} ]]; then
      z38_case "$weights" "$BEFORE" "earlier Z38$( [[ $reader == leitor ]] && echo " with Leitor") ($BEFORE)" $reader
    fi
  done
done
'
