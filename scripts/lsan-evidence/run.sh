#!/bin/bash
# Evidence for the QMenu::setPlatformMenu entry of scripts/lsan.supp: builds
# tray-menu-window (Qt alone) with AddressSanitizer, runs it on a private X
# server and a private session bus whose StatusNotifierItem host is our test
# host (sni-watcher), restores it from the icon and from the menu, ends it from
# the menu's "Sair", and prints LeakSanitizer's summary.
#   scripts/lsan-evidence/run.sh SNI_WATCHER     (e.g. build/tests/bin/sni-watcher)
# Seen on Debian 12 (Qt 6.4.2): indirect leaks only, 480 + 360 + 240 + 120 =
# 1,200 bytes in 12 blocks, all allocated inside QMenu::setPlatformMenu; the
# same source linked into the program instead of loaded with dlopen reports
# nothing (the items stay reachable until exit then).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sni=$(realpath "${1:?usage: run.sh SNI_WATCHER}")
if [[ -z "${DISPLAY:-}" ]]; then
  exec "$here/../../tests/support/with-x11.sh" -- "$0" "$@"
fi
work=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

cd "$work"
wait_until() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; echo "gave up on: $*" >&2; return 1; }
registered() { "$sni" items >/dev/null 2>&1; }
unregistered() { ! registered; }
g++ -std=c++20 -g -shared -fPIC -fsanitize=address -fno-omit-frame-pointer "$here/tray-menu-window.cpp" \
  -o libtray-menu-window.so $(pkg-config --cflags --libs Qt6Widgets)
gcc -g -fsanitize=address "$here/loader.c" -o tray-menu-window -ldl

cat > bus.conf <<CONF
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
CONF
dbus-daemon --config-file=bus.conf --nofork --nopidfile 2> bus.log &
pids+=($!)
wait_until test -S bus || { cat bus.log >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
"$sni" serve > host.out 2>&1 &
pids+=($!)
wait_until grep -q "^ready$" host.out || { cat host.out >&2; exit 1; }


ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=12 \
  ./tray-menu-window 2> asan.txt &
app=$!
# Restored from the icon, then from the menu's "Configurar...": each time the
# icon goes and comes back half a second later. Then the menu's "Sair".
wait_until registered
"$sni" activate
wait_until unregistered
wait_until registered
"$sni" click "Configurar..."
wait_until unregistered
wait_until registered
"$sni" click "Sair"
wait "$app" || true
grep -E '^(Direct|Indirect) leak|^SUMMARY' asan.txt || echo "no leak reported"
grep -q 'QMenu::setPlatformMenu' asan.txt && echo "allocated in QMenu::setPlatformMenu"
