#!/bin/bash
# Runs a command against a private Wayland compositor (weston) and tears it
# down afterwards; WAYLAND_DISPLAY and XDG_RUNTIME_DIR name it for the
# command.
#   with-weston.sh -- COMMAND [ARG]...
# Weston runs nested in the X server of DISPLAY (start this under
# with-x11.sh): Debian's headless back end offers no seat, and without a
# seat there is no clipboard (wl-copy says "Missing a seat"); the X11 back
# end takes its seat from the X server. The kiosk shell and an empty input
# method leave weston without helper programs to start. Weston needs a
# runtime folder of mode 0700 owned by its user (it runs as root here too):
# a private one is made for the run.
set -euo pipefail
[[ ${1:-} == -- ]] && shift

command -v weston >/dev/null || { echo "with-weston: weston not found (Debian package weston)" >&2; exit 1; }
[[ -n ${DISPLAY:-} ]] || { echo "with-weston: no X server to nest weston in (run under with-x11.sh)" >&2; exit 1; }

runtime=$(mktemp -d)
chmod 0700 "$runtime"
weston_pid=
cleanup() {
  [[ -n $weston_pid ]] && kill "$weston_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

printf '[core]\nshell=kiosk-shell.so\n\n[input-method]\npath=\n' >"$runtime/weston.ini"
socket="z38-test-$$"
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman --socket="$socket" --idle-time=0 \
  --config="$runtime/weston.ini" --log="$runtime/weston.log" >/dev/null 2>&1 &
weston_pid=$!

# The socket appears once weston listens; clients may connect from then on.
for _ in $(seq 1 200); do
  [[ -S $runtime/$socket ]] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -S $runtime/$socket ]]; then
  echo "with-weston: weston did not start:" >&2
  cat "$runtime/weston.log" >&2 2>/dev/null || true
  exit 1
fi

export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket
"$@"
