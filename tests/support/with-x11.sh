#!/bin/bash
# Runs a command against a private X server (Xvfb), optionally with a
# notification area (trayer), and tears both down afterwards. The command
# finds the server's PID in X_SERVER_PID.
#   with-x11.sh [--tray] -- COMMAND [ARG]...
set -euo pipefail

want_tray=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tray) want_tray=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done

fd_file=$(mktemp)
cleanup() {
  [[ -n "${tray_pid:-}" ]] && kill "$tray_pid" 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$fd_file"
}
trap cleanup EXIT

# Starts Xvfb on display $1 and waits until it is ready (-displayfd prints
# the number then); fails when the server ends first, as it does when the
# display is taken. -noreset: a server whose last client leaves would
# otherwise reset and refuse clients meanwhile, which a program started just
# then (after a short-lived xdotool, say) takes for a display that is gone.
start_xvfb() {
  : > "$fd_file"
  exec 3> "$fd_file"
  Xvfb ":$1" -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 200); do
    [[ -s "$fd_file" ]] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  return 1
}

# A random display number far from the usual ones: several servers started
# at once (tests run in parallel, a desktop on :0) never race for the same
# number, which the servers' own lock files do not fully prevent.
started=0
for _ in $(seq 1 20); do
  if start_xvfb $((100 + RANDOM % 30000)); then
    started=1
    break
  fi
done
[[ $started == 1 ]] || { echo "with-x11: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$fd_file")"
# For a test that takes the server away under a program.
export X_SERVER_PID=$xvfb_pid
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

if [[ $want_tray == 1 ]]; then
  trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 --SetDockType true >/dev/null 2>&1 &
  tray_pid=$!
  # Wait until the notification area is up: trayer takes the tray selection
  # before it shows its panel, so a visible panel means icons can dock.
  for _ in $(seq 1 200); do
    xdotool search --onlyvisible --classname '^panel$' >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdotool search --onlyvisible --classname '^panel$' >/dev/null 2>&1 ||
    { echo "with-x11: the notification area (trayer) did not come up" >&2; exit 1; }
fi

"$@"
