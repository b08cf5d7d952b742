#!/bin/bash
# Leitor and Amostra started outside a desktop session (no XDG_RUNTIME_DIR,
# as root from a terminal or from cron): each runs with a runtime folder of
# its own, new, the user's and mode 0700, in TMPDIR; says nothing about it on
# standard error; and leaves nothing behind once its window is closed. Run it
# through
#   tests/support/with-x11.sh -- tests/e2e/runtime-folder.sh BIN_DIR CLOSE_WINDOW
# (Z38's runs are checked in z38-application-error.sh and z38-tray-dbus.sh.)
set -euo pipefail
bin=$(cd "${1:?usage: runtime-folder.sh BIN_DIR CLOSE_WINDOW}" && pwd)
close_window=${2:?usage: runtime-folder.sh BIN_DIR CLOSE_WINDOW}

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs program $1 (from bin/) in a folder of its own until its window, titled
# $2, shows; checks its runtime folder; closes the window.
check() {
  local program=$1 title=$2 folder window runtime status=0
  echo "-- $program"
  folder="$work/$program"
  mkdir -p "$folder/tmp"
  cp "$bin/$program" "$bin/libz38.so" "$folder/"
  (cd "$folder" && exec env -u XDG_RUNTIME_DIR TMPDIR="$folder/tmp" "./$program" 2> "$folder/stderr") &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -n1) || fail "no window from $program"

  # The program's runtime folder is the one thing in its TMPDIR.
  runtime=$(find "$folder/tmp" -mindepth 1 -maxdepth 1)
  [[ $(wc -l <<< "$runtime") == 1 && -n "$runtime" ]] || fail "$program's TMPDIR holds: $(ls -A "$folder/tmp")"
  [[ -d "$runtime" && ! -L "$runtime" ]] || fail "$program's runtime folder $runtime is not a folder"
  [[ "$(stat -c '%a %u' "$runtime")" == "700 $(id -u)" ]] ||
    fail "$program's runtime folder: mode and owner $(stat -c '%a %u' "$runtime")"

  "$close_window" "$window"
  timeout 30 tail --pid="$pid" -f /dev/null || fail "$program did not end when its window was closed"
  wait "$pid" || status=$?
  pid=""
  [[ $status == 0 ]] || fail "$program ended with status $status"
  ! grep -e 'XDG_RUNTIME_DIR' -e 'QStandardPaths' "$folder/stderr" ||
    fail "$program spoke of its runtime folder on standard error"
  [[ -z "$(ls -A "$folder/tmp")" ]] || fail "$program left $(ls -A "$folder/tmp") behind"
}

check Leitor 'Leitura do arquivo gravado pela DLL'
check Amostra 'Exemplo em C\+\+ Builder'
echo "PASS"
