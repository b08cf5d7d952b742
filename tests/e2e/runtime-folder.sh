#!/bin/bash
# Leitor and Amostra started outside a desktop session (no XDG_RUNTIME_DIR,
# as root from a terminal or from cron): each runs with a runtime folder of
# its own, new, the user's and mode 0700, in TMPDIR; says nothing about it on
# standard error; and leaves nothing behind once its window is closed, once
# it is ended by SIGTERM, SIGINT or SIGHUP (and still ends by that signal),
# or once the X server goes away under its window. Run it through
#   tests/support/with-x11.sh -- tests/e2e/runtime-folder.sh BIN_DIR CLOSE_WINDOW
# (Z38's runs are checked in z38-application-error.sh and z38-tray-dbus.sh.)
# The X server's end is played on an X server of its own: the script runs
# itself again under another with-x11.sh with --x-gone PROGRAM TITLE.
set -euo pipefail
bin=$(cd "${1:?usage: runtime-folder.sh BIN_DIR CLOSE_WINDOW [--x-gone PROGRAM TITLE]}" && pwd)
close_window=${2:?usage: runtime-folder.sh BIN_DIR CLOSE_WINDOW [--x-gone PROGRAM TITLE]}
x_gone_program=""
if [[ ${3:-} == --x-gone ]]; then
  x_gone_program=${4:?} x_gone_title=${5:?}
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts program $1 (from bin/) in a folder of its own, without a session's
# runtime folder, and waits until its window, titled $2, shows; checks its
# runtime folder. Sets folder, window and pid.
start() {
  local program=$1 title=$2 runtime
  folder="$work/$program"
  rm -rf "$folder"
  mkdir -p "$folder/tmp"
  cp "$bin/$program" "$bin/libz38.so" "$folder/"
  # A background job starts with SIGINT ignored: the program gets the
  # default back, as from a terminal.
  (cd "$folder" && exec env --default-signal=INT -u XDG_RUNTIME_DIR TMPDIR="$folder/tmp" "./$program" \
     2> "$folder/stderr") &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -n1) || fail "no window from $program"

  # The program's runtime folder is the one thing in its TMPDIR.
  runtime=$(find "$folder/tmp" -mindepth 1 -maxdepth 1)
  [[ $(wc -l <<< "$runtime") == 1 && -n "$runtime" ]] || fail "$program's TMPDIR holds: $(ls -A "$folder/tmp")"
  [[ -d "$runtime" && ! -L "$runtime" ]] || fail "$program's runtime folder $runtime is not a folder"
  [[ "$(stat -c '%a %u' "$runtime")" == "700 $(id -u)" ]] ||
    fail "$program's runtime folder: mode and owner $(stat -c '%a %u' "$runtime")"
}

# Waits for program $1 (started by start) to end; checks it ended with
# status $2 ("any" for any) and left nothing behind.
ended() {
  local program=$1 expected=$2 status=0
  timeout 30 tail --pid="$pid" -f /dev/null || fail "$program did not end ($3)"
  wait "$pid" || status=$?
  pid=""
  [[ $expected == any || $status == "$expected" ]] || fail "$program ended with status $status ($3)"
  [[ -z "$(ls -A "$folder/tmp")" ]] || fail "$program left $(ls -A "$folder/tmp") behind ($3)"
}

check() {
  local program=$1 title=$2 signal
  echo "-- $program"
  start "$program" "$title"
  "$close_window" "$window"
  ended "$program" 0 "window closed"
  ! grep -e 'XDG_RUNTIME_DIR' -e 'QStandardPaths' "$folder/stderr" ||
    fail "$program spoke of its runtime folder on standard error"

  # Each stop signal ends it by that signal, as a shell or service manager
  # expects (128 + the signal's number), and its runtime folder goes too.
  for signal in TERM INT HUP; do
    start "$program" "$title"
    kill -s "$signal" "$pid"
    ended "$program" $((128 + $(kill -l "$signal"))) "SIG$signal"
  done

  "$here/../support/with-x11.sh" -- "$0" "$bin" "$close_window" --x-gone "$program" "$title" ||
    fail "$program and the X server gone: see above"
}

# The X server (this script's own, from with-x11.sh) goes away under the
# program's window.
check_x_gone() {
  local program=$1 title=$2
  echo "-- $program, the X server gone"
  [[ ${X_SERVER_PID:-} =~ ^[0-9]+$ ]] || fail "no X server PID for $DISPLAY"
  # Qt ends a program whose display is gone from its X thread, without taking
  # the toolkit down: what the toolkit still holds then (fontconfig's caches)
  # is no leak of ours, and this case is about the runtime folder alone.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  start "$program" "$title"
  kill -s KILL "$X_SERVER_PID"
  ended "$program" any "X server gone"
}

if [[ -n $x_gone_program ]]; then
  check_x_gone "$x_gone_program" "$x_gone_title"
  exit 0
fi
check Leitor 'Leitura do arquivo gravado pela DLL'
check Amostra 'Exemplo em C\+\+ Builder'
echo "PASS"
