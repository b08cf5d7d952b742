#!/bin/bash
# Z38's window end to end: the real program with the real driver and the
# simulated scale, on an X server with a notification area. Run it through
#   tests/support/with-x11.sh --tray -- tests/e2e/z38-window.sh BIN_DIR
# It opens the port, reads continuously into PESO.TXT, hides the window to
# the notification area, brings it back with a double-click of the left and
# of the middle button on the icon (single clicks do nothing) and with the
# icon's "Configurar...", and leaves with the icon's "Sair".
set -euo pipefail
bin=$(cd "${1:?usage: z38-window.sh BIN_DIR}" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/z38-common.sh"

# A copy of the program in a folder of its own, also its current folder:
# the weight file lands there whether the folder field is empty or holds
# the program's folder.
app="$work/app"
install_z38 "$app"

start_weights 01250 01255 00980

cd "$app"
Z38_COM1="$work/scale" ./Z38 &
z38_pid=$!
within 20 visible_window || fail "the window did not appear"

# "Abre Porta" (Alt+A) and its message box, captioned with the program
# title, dismissed with Enter; the focus stays on "Abre Porta".
press_in_window alt+a
dismiss_message_box

# "Contínuo": the weights reach PESO.TXT one after the other, OK.TXT beside it.
press_in_window Tab Tab Tab space                          # "Contínuo"
seen=""
collect() {
  [[ -f PESO.TXT ]] || return 1
  local weight
  weight=$(head -c 5 PESO.TXT 2>/dev/null || true)
  [[ -n "$weight" && " $seen " != *" $weight "* ]] && seen="$seen $weight"
  [[ $(wc -w <<< "$seen") -ge 3 ]]
}
within 20 collect || fail "continuous reading delivered only:$seen"
[[ -f OK.TXT ]] || fail "no OK.TXT beside PESO.TXT"
for weight in $seen; do
  [[ " 01250 01255 00980 " == *" $weight "* ]] || fail "unexpected weight $weight"
done
echo "continuous reading delivered:$seen"

# "Minimizar": the window goes, the icon comes; reading goes on.
eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
place="$X,$Y"
press_in_window Tab space                                  # "Minimizar", the next
within 10 hidden_window || fail "the window stayed visible after Minimizar"
within 10 icon_present || fail "no icon in the notification area"
rm -f PESO.TXT
within 10 test -f PESO.TXT || fail "reading stopped while hidden"

# A double-click on the icon brings the window back where it was.
at_icon click --repeat 2 --delay 80 1
within 10 visible_window || fail "the window did not come back after a double-click on the icon"
within 10 icon_absent || fail "the icon stayed after the window came back"
eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
[[ "$X,$Y" == "$place" ]] || fail "the window came back at $X,$Y instead of $place"

# A single click of the left or of the middle button does nothing. The menu,
# opened after them, shows that Z38 has handled both clicks (events are
# handled in order): the window must still be hidden once it closes.
press_in_window space                                      # "Minimizar" again
within 10 hidden_window || fail "the window stayed visible after Minimizar"
within 10 icon_present || fail "no icon after Minimizar"
at_icon click 1 click 2
at_icon click 3
within 10 icon_menu_open || fail "the icon's menu did not open"
within 10 escape_icon_menu || fail "the menu stayed open"
hidden_window || fail "a single click on the icon brought the window back"
icon_present || fail "a single click on the icon removed it"

# A double-click of the middle button brings the window back too.
at_icon click --repeat 2 --delay 80 2
within 10 visible_window || fail "the window did not come back after a middle-button double-click on the icon"
within 10 icon_absent || fail "the icon stayed after the middle-button double-click"

# The icon's menu: "Configurar..." brings the window back; hidden again,
# "Sair" ends the program, with status 0.
press_in_window space                                      # "Minimizar"
within 10 hidden_window || fail "the window stayed visible after the second Minimizar"
within 10 icon_present || fail "no icon after the second Minimizar"
choose_in_icon_menu visible_window Down Return             # "Configurar...", the first item
within 10 icon_absent || fail "the icon stayed after Configurar..."

press_in_window space                                      # "Minimizar"
within 10 hidden_window || fail "the window stayed visible after the third Minimizar"
within 10 icon_present || fail "no icon after the third Minimizar"
choose_in_icon_menu z38_ended Up Return                    # "Sair", the last item
status=0
wait "$z38_pid" || status=$?
z38_pid=""
[[ $status -eq 0 ]] || fail "exit status $status"
echo "PASS"
