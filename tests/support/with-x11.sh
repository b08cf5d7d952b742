#!/bin/bash
# Runs a command against a private X server (Xvfb), optionally with a
# notification area (trayer), and tears both down afterwards.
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

# -displayfd makes Xvfb pick a free display and print its number when ready.
exec 3> "$fd_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 200); do
  [[ -s "$fd_file" ]] && break
  sleep 0.05
done
[[ -s "$fd_file" ]] || { echo "with-x11: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$fd_file")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

if [[ $want_tray == 1 ]]; then
  trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 --SetDockType true >/dev/null 2>&1 &
  tray_pid=$!
  # Wait until the notification area owns its selection on screen 0.
  for _ in $(seq 1 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || xdotool search --class trayer >/dev/null 2>&1; then
      break
    fi
    sleep 0.05
  done
fi

"$@"
