#!/bin/bash
# A start where Qt can load no platform plugin, or the chosen display does not
# answer, ends with the program's message on standard error and status 1,
# never an abort: Z38 (window and command line), Leitor, Amostra.
#   tests/e2e/no-platform.sh BIN_DIR
set -euo pipefail
bin=$(cd "${1:?usage: no-platform.sh BIN_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/Z38" "$bin/libz38-window.so" "$bin/libz38.so" "$bin/Leitor" "$bin/Amostra" "$work/"
cd "$work"
failures=0

# expect PLATFORM-ENVIRONMENT TEXT PROGRAM [ARG]...: status 1 and TEXT on standard error.
expect() {
  local how=$1 text=$2 status=0
  shift 2
  case $how in
    no-plugin) env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=nonesuch "$@" 2>err || status=$? ;;
    no-compositor) env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland "$@" 2>err || status=$? ;;
    dead-compositor) env -u DISPLAY WAYLAND_DISPLAY="$work/no-such-socket" "$@" 2>err || status=$? ;;
  esac
  if [[ $status -ne 1 ]] || ! grep -qF -- "$text" err; then
    echo "FAIL: $* ($how): status $status, standard error:" >&2
    cat err >&2
    failures=$((failures + 1))
  else
    echo "ok: $* ($how)"
  fi
}

for program in Z38 Leitor Amostra; do
  expect no-plugin "$program: no display to open windows on: Qt could not load a platform plugin (" "./$program"
  expect no-compositor "$program: no display to open windows on:" "./$program"
  expect dead-compositor "$program: no display to open windows on:" "./$program"
done
# The command line's error still reaches the caller.
expect no-plugin "'' is not a valid integer value." ./Z38 1
expect no-compositor "'' is not a valid integer value." ./Z38 1
((failures == 0))
