#!/bin/bash
# Bringing Z38's window back from the notification area while the scale is
# silent (every reading waits for the reply's time-out) and continuous
# reading runs: from the double-click on the icon in an X11 notification
# area (trayer), and from a StatusNotifierItem host's activation (the test
# host sni-watcher on a private session bus), to the window mapped again, as
# an X client watching the root sees it. Each restore at a random moment;
# the medians and maxima of TIMES restores of each kind.
#   bench/tray-restore.sh [BUILD_DIR] [TIMES]     (default: build, 10)
#   BEFORE=BIN_DIR                                 also an earlier build's Z38
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} != --inner ]]; then
  build=$(cd "${1:-$repo/build}" && pwd)
  times=${2:-10}
  sni="$build/tests/bin/sni-watcher"
  [[ -x $sni ]] || { echo "tray-restore.sh: build the sni_watcher target first" >&2; exit 1; }
  for bin in "$build/bin" ${BEFORE:+"$(cd "$BEFORE" && pwd)"}; do
    "$repo/tests/support/with-x11.sh" --tray -- "$0" --inner x11 "$bin" "$times" "$build"
    "$repo/tests/support/with-x11.sh" -- "$0" --inner sni "$bin" "$times" "$build"
  done
  exit 0
fi

kind=$2 bin=$3 times=$4 build=$5
sni="$build/tests/bin/sni-watcher"
source "$repo/tests/e2e/z38-common.sh"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [[ $kind == sni ]]; then
  printf '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>\n' "$work" > "$work/bus.conf"
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile 2> "$work/bus.log" &
  other_pids+=($!)
  within 10 test -S "$work/bus" || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  "$sni" serve > "$work/host.out" 2>&1 &
  other_pids+=($!)
  within 10 grep -q '^ready$' "$work/host.out" || fail "sni-watcher did not start"
  icon_shown() { "$sni" items >/dev/null 2>&1; }
  # The clock starts as the host asks (its call returns once Z38 answers).
  restore() { start=$(now_ms); "$sni" activate; }
else
  icon_shown() { icon_present; }
  # The clock starts once the second click has been sent: the double-click
  # is whole from then on.
  restore() { at_icon click --repeat 2 --delay 80 1; start=$(now_ms); }
fi

app="$work/app"
install_z38 "$app"
start_scale_sim "$build/bin/scale-sim" "$work" --weight 01250 || fail "scale-sim did not start"
cd "$app"
Z38_COM1="$work/scale" ./Z38 2>/dev/null &
z38_pid=$!
within 20 visible_window || fail "the window did not appear"
press_in_window alt+a
dismiss_message_box
press_in_window Tab Tab Tab space                          # "Contínuo"
within 10 test -f PESO.TXT || fail "no reading"
echo "silent on" >&3                                       # the scale stops answering
press_in_window Tab                                        # "Minimizar" has the focus from now on

for run in $(seq 1 "$times"); do
  press_in_window space
  within 10 hidden_window || fail "the window stayed visible after Minimizar"
  within 10 icon_shown || fail "no icon after Minimizar"
  sleep "0.$((RANDOM % 10))"                               # a random moment of the reading
  mkfifo "$work/events.$run"
  xev -root -event substructure > "$work/events.$run" & watcher=$!
  exec 4< "$work/events.$run"
  sleep 0.3                                                # the watcher listens
  restore
  while read -r -t 20 -u 4 line; do
    [[ $line == MapNotify* ]] || continue
    read -r -t 20 -u 4 detail
    [[ $detail == *"override NO"* ]] && break
  done
  echo $(( $(now_ms) - start ))
  exec 4<&-
  kill $watcher; wait $watcher 2>/dev/null || true
  within 10 visible_window || fail "the window did not come back"
done > "$work/spans"
echo "$kind notification area, Z38 from $bin, silent scale: restore to window mapped, $times times:" \
  "median $(median < "$work/spans") ms, max $(sort -n "$work/spans" | tail -n1) ms ($(tr '\n' ' ' < "$work/spans"))"
