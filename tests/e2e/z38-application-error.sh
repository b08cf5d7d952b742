#!/bin/bash
# Z38's command line on a machine with a display: an argument that is not a
# valid integer brings up the "Application Error" box, nothing is written to
# standard error, the driver is never reached, and dismissing the box ends the
# run with status 1, with or without a runtime folder in the environment.
# Run it through
#   tests/support/with-x11.sh -- tests/e2e/z38-application-error.sh BIN_DIR
set -euo pipefail
bin=$(cd "${1:?usage: z38-application-error.sh BIN_DIR}" && pwd)

source "$(dirname "${BASH_SOURCE[0]}")/z38-common.sh"
error_box() { xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null | head -n1; }
box_shown() { [[ -n "$(error_box)" ]]; }

# Runs the case with the runtime folder $1: "session" (a desktop session's,
# in XDG_RUNTIME_DIR) or "none" (root from a terminal, cron: Z38 then makes a
# private one in TMPDIR for the run and removes it at the end). Without
# either, Qt would complain on standard error, which this test watches.
run_case() {
  echo "-- runtime folder: $1"
  local tmp="$work/tmp-$1" runtime=()
  mkdir -p "$tmp"
  if [[ $1 == session ]]; then
    mkdir -m 700 "$work/runtime"
    runtime=(XDG_RUNTIME_DIR="$work/runtime")
  fi
  rm -f "$work/stderr"

  # COM1 names a device that would make any open fail loudly in the driver's
  # diagnostics: the run must end before it gets there.
  # Arguments 4, 3, 2, 1 are converted before the port is opened; "x" is
  # argument 1, so the box quotes it.
  env -u XDG_RUNTIME_DIR "${runtime[@]}" TMPDIR="$tmp" Z38_COM1="$work/no-such-scale" Z38_DEBUG=1 \
    "$bin/Z38" x 0 0 2 0 "$work" 2> "$work/stderr" &
  z38_pid=$!

  within 20 box_shown || fail "no Application Error box (Z38 $(z38_ended && echo ended || echo running); stderr: $(cat "$work/stderr"))"
  kill -0 "$z38_pid" 2>/dev/null || fail "Z38 ended before the box was dismissed"
  if [[ $1 == none ]]; then
    [[ "$(stat -c '%a %u' "$tmp"/z38-runtime-*)" == "700 $(id -u)" ]] ||
      fail "no private runtime folder of mode 700 in TMPDIR: $(ls -lA "$tmp")"
  fi
  box=$(error_box)
  # No window manager here: give the box the focus, then press Enter, which
  # clicks its OK button.
  xdotool windowfocus --sync "$box"
  xdotool key Return
  within 20 z38_ended || fail "Z38 still running after the box was dismissed"
  status=0
  wait "$z38_pid" || status=$?
  z38_pid=""

  [[ $status -eq 1 ]] || fail "exit status $status, expected 1"
  [[ ! -s "$work/stderr" ]] || fail "standard error not empty: $(cat "$work/stderr")"
  [[ ! -e "$work/PESO.TXT" ]] || fail "a weight was delivered"
  [[ -z "$(ls -A "$tmp")" ]] || fail "left behind in TMPDIR: $(ls -A "$tmp")"
}

run_case session
run_case none
echo "ok: the Application Error box came up, nothing on standard error, status 1"
