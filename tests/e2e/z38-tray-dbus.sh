#!/bin/bash
# Z38's notification-area icon on a StatusNotifierItem host, the D-Bus tray of
# today's desktops: the real program on a private X server without any X11
# notification area, and a private session bus with sni-watcher as the host.
# Run it through
#   tests/support/with-x11.sh -- tests/e2e/z38-tray-dbus.sh BIN_DIR SNI_WATCHER
# "Minimizar" registers the icon with the host, with the program's hint as
# its tooltip and the menu "Configurar...", separator, "Sair"; the host's
# left click (Activate) and middle click (SecondaryActivate) bring the window
# back, and so does the menu's "Configurar..."; the menu's "Sair" ends the
# program with status 0 and Z38.INI records it hidden. Nothing is written to
# standard error, with no runtime folder in the environment either, and the
# private one made instead is gone at the end.
set -euo pipefail
bin=$(cd "${1:?usage: z38-tray-dbus.sh BIN_DIR SNI_WATCHER}" && pwd)
sni=${2:?usage: z38-tray-dbus.sh BIN_DIR SNI_WATCHER}
source "$(dirname "${BASH_SOURCE[0]}")/z38-common.sh"

# A session bus of our own: nothing else on it, no service started on demand.
cat > "$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile 2> "$work/bus.log" &
other_pids+=($!)
within 10 test -S "$work/bus" || fail "the session bus did not start: $(cat "$work/bus.log")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

# The host is up before Z38 starts: Qt chooses its kind of tray once.
"$sni" serve > "$work/host.out" 2>&1 &
other_pids+=($!)
within 10 grep -q '^ready$' "$work/host.out" || fail "sni-watcher did not start: $(cat "$work/host.out")"
item_registered() { "$sni" items >/dev/null 2>&1; }
no_item() { ! item_registered; }

app="$work/app"
install_z38 "$app"
cd "$app"
mkdir "$work/tmp"
env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" ./Z38 2> "$work/z38.err" &
z38_pid=$!
within 20 visible_window || fail "the window did not appear"
no_item || fail "an icon was registered while the window is shown"

# "Minimizar": the window goes, the item comes, with the hint and the menu.
# The first time it is four stops after "Abre Porta", which has the focus;
# the window comes back with the focus on it.
press_in_window Tab Tab Tab Tab
minimize() {
  press_in_window space
  within 10 hidden_window || fail "the window stayed visible after Minimizar ($1)"
  within 10 item_registered || fail "no icon registered with the host after Minimizar ($1)"
}
# Brings the window back with $@ (a host's action) and checks the item went.
restore_with() {
  "$sni" "$@" || fail "the host's $* failed"
  within 10 visible_window || fail "the window did not come back after the host's $*"
  within 10 no_item || fail "the icon stayed registered after the host's $*"
}

minimize "first"
[[ "$("$sni" tooltip)" == "Velbric - Mardel do Brasil: Z38_Z38A - V 1.13" ]] ||
  fail "tooltip: $("$sni" tooltip)"
[[ "$("$sni" menu)" == $'Configurar...\n-\nSair' ]] || fail "menu: $("$sni" menu | tr '\n' '|')"
[[ -z "$(xdotool search --classname '^panel$' 2>/dev/null)" ]] || fail "an X11 notification area is up"

restore_with activate                 # a left click on the icon
minimize "second"
restore_with secondary-activate       # a middle click
minimize "third"
restore_with click "Configurar..."

# The menu's "Sair" from the hidden window: status 0, saved as hidden.
minimize "fourth"
"$sni" click "Sair" || fail "the host's click on Sair failed"
within 15 z38_ended || fail "the menu's Sair did not end the program"
status=0
wait "$z38_pid" || status=$?
z38_pid=""
[[ $status -eq 0 ]] || fail "exit status $status"
grep -q '^Minimizado=1' Z38.INI || fail "Z38.INI does not record the hidden window: $(cat Z38.INI)"
[[ ! -s "$work/z38.err" ]] || fail "standard error not empty: $(cat "$work/z38.err")"
grep -q '^unregistered ' "$work/host.out" || fail "the host never saw the icon go"
[[ -z "$(ls -A "$work/tmp")" ]] || fail "left behind in TMPDIR: $(ls -A "$work/tmp")"
echo "PASS"
