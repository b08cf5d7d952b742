#!/bin/bash
# Z38's settings file end to end: the real program with the real driver and
# the simulated scale, on an X server with a notification area. Run it through
#   tests/support/with-x11.sh --tray -- tests/e2e/z38-settings.sh BIN_DIR
#  1. Z38.INI beside the program says hidden and reading continuously: Z38,
#     started from another folder, shows only its icon and keeps delivering
#     PESO.TXT into the folder the file names; the icon's "Sair" ends it,
#     and the file is updated in place with the same state.
#  2. Z38.INI that the user may not write: at the end one error box, the
#     program ends with status 0 and the file is unchanged. As root the
#     program runs as nobody on a file of root's.
#  3. As root: Z38.INI with mode 444 is read-only for root too; the same.
set -euo pipefail
bin=$(cd "${1:?usage: z38-settings.sh BIN_DIR}" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/z38-common.sh"
# The program's visible windows; the icon in the notification area is one.
visible_z38_windows() { xdotool search --onlyvisible --class '^Z38$' 2>/dev/null | wc -l; }
exit_status() {
  local status=0
  wait "$z38_pid" || status=$?
  z38_pid=""
  echo "$status"
}

# The program in a folder of its own; the weights go to a folder whose name
# has a blank and accented letters (UTF-8); the current folder is a third.
app="$work/app"
pesos="$work/pesos balança/"
elsewhere="$work/cwd"
mkdir -p "$pesos" "$elsewhere"
install_z38 "$app"

start_weights 01250 01255 00980

# ---- 1. hidden and reading continuously, resumed and saved again ----------
# CR LF lines, another section, a comment, a key name in other letters and
# DataBits missing: the save adds DataBits and changes nothing else.
printf '%s\r\n' "; Z38 - configuração" "[Outra]" "Serial=3" "" "[CFG]" "Serial=0" "BaudRate=0" \
  "Paridade=2" "Diponibilizacao=0" "minimizado=1" "Continuo=1" "DirPeso=$pesos" "" "[Depois]" \
  "Chave=valor" > "$app/Z38.INI"
printf '%s\r\n' "; Z38 - configuração" "[Outra]" "Serial=3" "" "[CFG]" "Serial=0" "BaudRate=0" \
  "Paridade=2" "Diponibilizacao=0" "minimizado=1" "Continuo=1" "DirPeso=$pesos" "DataBits=0" "" \
  "[Depois]" "Chave=valor" > "$work/expected.INI"

cd "$elsewhere"
Z38_COM1="$work/scale" "$app/Z38" &
z38_pid=$!
within 20 icon_present || fail "no icon in the notification area at start"
hidden_window || fail "the main window is visible at start"

seen=""
collect() {
  [[ -f "$pesos/PESO.TXT" ]] || return 1
  local weight
  weight=$(head -c 5 "$pesos/PESO.TXT" 2>/dev/null || true)
  [[ -n "$weight" && " $seen " != *" $weight "* ]] && seen="$seen $weight"
  [[ $(wc -w <<< "$seen") -ge 3 ]]
}
within 20 collect || fail "continuous reading delivered only:$seen"
[[ -f "$pesos/OK.TXT" ]] || fail "no OK.TXT beside PESO.TXT"
for weight in $seen; do
  [[ " 01250 01255 00980 " == *" $weight "* ]] || fail "unexpected weight $weight"
done
echo "resumed unattended, delivered:$seen"
hidden_window || fail "the main window appeared while reading"
[[ $(visible_z38_windows) -eq 1 ]] || fail "windows other than the icon are visible"
[[ ! -e "$elsewhere/PESO.TXT" && ! -e "$app/PESO.TXT" ]] || fail "a weight went elsewhere than DirPeso"

# The icon's menu, then "Sair", its last item.
choose_in_icon_menu z38_ended Up Return
status=$(exit_status)
[[ $status -eq 0 ]] || fail "exit status $status"
cmp "$app/Z38.INI" "$work/expected.INI" || {
  od -c "$app/Z38.INI" >&2
  fail "Z38.INI after the save is not as expected"
}
echo "saved hidden and continuous again, in place"

# ---- 2. a settings file the user may not write ----------------------------
# Runs Z38 (after the command prefix given) on a Z38.INI that it may not
# write, a copy of before.INI; ends it with Esc, and checks for one error box,
# status 0 and the file unchanged.
expect_read_only_save() {
  "$@" env Z38_COM1="$work/scale" "$app/Z38" &
  z38_pid=$!
  within 20 visible_window || fail "the window did not appear (read-only case)"
  win=$(xdotool search --onlyvisible --name "$z38_title" | head -n1)
  xdotool windowfocus --sync "$win"
  xdotool key Escape
  within 15 bash -c '[[ -n "$(xdotool search --onlyvisible --name "^Z38$")" ]]' || fail "no error box at the end"
  box=$(message_box)
  hidden_window || fail "the window is still visible behind the error box"
  kill -0 "$z38_pid" 2>/dev/null || fail "the program ended without waiting for the box"
  xdotool windowfocus --sync "$box"
  xdotool key Return
  within 15 z38_ended || fail "the program did not end after the error box"
  status=$(exit_status)
  [[ $status -eq 0 ]] || fail "exit status $status after the error box"
  cmp "$app/Z38.INI" "$work/before.INI" || fail "the read-only Z38.INI changed"
  [[ $(ls -A "$app" | LC_ALL=C sort | tr '\n' ' ') == "Z38 Z38.INI libz38-window.so libz38.so " ]] ||
    fail "files left beside the program: $(ls -A "$app")"
}

printf '%s\r\n' "; só leitura" "[CFG]" "Serial=0" "Minimizado=0" "Continuo=0" "DirPeso=$pesos" > "$work/before.INI"
cp_before() { rm -f "$app/Z38.INI"; cp "$work/before.INI" "$app/Z38.INI"; }

# Root runs the program as nobody on a file of root's; anyone else on a file
# with mode 444.
cp_before
if [[ $(id -u) -ne 0 ]]; then
  chmod 444 "$app/Z38.INI"
  expect_read_only_save
  echo "mode 444: one error box, status 0, file unchanged"
elif command -v runuser >/dev/null; then
  chmod 755 "$work" "$app" "$elsewhere"  # nobody reaches the program; the file and folder stay root's
  chmod 644 "$app/Z38.INI"
  expect_read_only_save runuser -u nobody -- env HOME=/tmp XDG_RUNTIME_DIR=
  echo "a file of root's, as nobody: one error box, status 0, file unchanged"
else
  echo "SKIP: runuser not found, cannot run as nobody"
fi

# ---- 3. mode 444, as root ----------------------------------------------------
# A mode that lets nobody write holds for root too, as a read-only attribute.
if [[ $(id -u) -eq 0 ]]; then
  cp_before
  chmod 444 "$app/Z38.INI"
  expect_read_only_save
  [[ $(stat -c %a "$app/Z38.INI") == 444 ]] || fail "the mode of Z38.INI changed"
  echo "mode 444 as root: one error box, status 0, file unchanged"
fi
echo "PASS"
