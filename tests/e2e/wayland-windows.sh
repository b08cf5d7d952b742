#!/bin/bash
# Z38, Leitor and Amostra on a Wayland compositor with no X server in their
# environment (DISPLAY unset, no platform chosen): each opens its window as a
# Wayland client, with its title, draws it, and stays up until it is ended.
# The client's own protocol log (WAYLAND_DEBUG) shows what it asked of the
# compositor. Run it through
#   tests/support/with-x11.sh -- tests/support/with-weston.sh -- tests/e2e/wayland-windows.sh BIN_DIR
set -euo pipefail
bin=$(cd "${1:?usage: wayland-windows.sh BIN_DIR}" && pwd)
[[ -n ${WAYLAND_DISPLAY:-} ]] || { echo "FAIL: no compositor (run under with-weston.sh)" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/z38-common.sh"

check() {
  local program=$1 title=$2 folder="$work/$1"
  mkdir "$folder"
  cp "$bin/$program" "$folder/"
  [[ $program == Leitor ]] || cp "$bin/libz38.so" "$folder/"
  [[ $program == Z38 ]] && cp "$bin/libz38-window.so" "$folder/"
  (cd "$folder" && exec env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DEBUG=client "./$program" 2>"$folder/wayland.log") &
  z38_pid=$!
  titled() { grep -qF "set_title(\"$title\")" "$folder/wayland.log"; }
  drawn() { grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$folder/wayland.log"; }
  within 30 titled || fail "$program opened no Wayland window titled '$title'"
  within 30 drawn || fail "$program drew nothing on its Wayland surface"
  kill -0 "$z38_pid" 2>/dev/null || fail "$program ended by itself"
  grep -q "wl_display@1" "$folder/wayland.log" || fail "$program spoke no Wayland"
  kill "$z38_pid"
  wait "$z38_pid" 2>/dev/null || true
  z38_pid=""
  echo "ok: $program on Wayland"
}

check Z38 "Mardel Velbric - Z38_Z38A: Z38 - V. 1.13"
check Leitor "Mardel Velbric - Z38_Z38A: Leitura do arquivo gravado pela DLL - V. 1.13"
check Amostra "Mardel Velbric - Z38_Z38A: Exemplo em C++ Builder - V. 1.13"
