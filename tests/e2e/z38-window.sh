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
# A button of the main window, clicked at its centre (positions are the form's).
click_at() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

# A copy of the program in a folder of its own, also its current folder:
# the weight file lands there whether the folder field is empty or holds
# the program's folder.
app="$work/app"
install_z38 "$app"

start_scale_sim 01250 01255 00980

cd "$app"
Z38_COM1="$work/scale" ./Z38 &
z38_pid=$!
within 20 visible_window || fail "the window did not appear"
win=$(xdotool search --onlyvisible --name "$z38_title" | head -n1)

# "Abre Porta" (Alt+A) and its message box, dismissed with Enter.
xdotool windowfocus --sync "$win"
xdotool key alt+a
within 10 bash -c '[[ -n "$(xdotool search --onlyvisible --name "^Z38$")" ]]' || fail "no message box after Abre Porta"
box=$(message_box)
[[ "$(xdotool getwindowname "$box")" == "Z38" ]] || fail "message box caption"
xdotool windowfocus --sync "$box"
xdotool key Return
within 10 no_message_box || fail "the message box stayed"

# "Contínuo": the weights reach PESO.TXT one after the other, OK.TXT beside it.
click_at 349 116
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
eval "$(xdotool getwindowgeometry --shell "$win")"
place="$X,$Y"
click_at 349 148
within 10 hidden_window || fail "the window stayed visible after Minimizar"
within 10 icon_present || fail "no icon in the notification area"
rm -f PESO.TXT
within 10 test -f PESO.TXT || fail "reading stopped while hidden"

# A double-click on the icon brings the window back where it was.
icon=$(tray_icon)
xdotool mousemove --window "$icon" 10 10 click --repeat 2 --delay 80 1
within 10 visible_window || fail "the window did not come back after a double-click on the icon"
within 10 icon_absent || fail "the icon stayed after the window came back"
win=$(xdotool search --onlyvisible --name "$z38_title" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$win")"
[[ "$X,$Y" == "$place" ]] || fail "the window came back at $X,$Y instead of $place"

# The icon's menu, opened with the right button.
open_tray_menu() {
  xdotool mousemove --window "$(tray_icon)" 10 10 click 3
  within 10 bash -c '[[ $(xdotool search --onlyvisible --class "^Z38$" | wc -l) -ge 2 ]]' || fail "the icon's menu did not open"
  sleep 0.2  # the menu takes the keyboard once it is shown
}

# A single click of the left or of the middle button does nothing. The menu,
# opened after them, shows that Z38 has handled both clicks (events are
# handled in order): the window must still be hidden once it closes.
click_at 349 148
within 10 hidden_window || fail "the window stayed visible after Minimizar"
within 10 icon_present || fail "no icon after Minimizar"
icon=$(tray_icon)
xdotool mousemove --window "$icon" 10 10 click 1 sleep 0.1 click 2
open_tray_menu
xdotool key Escape
within 10 bash -c '[[ $(xdotool search --onlyvisible --class "^Z38$" | wc -l) -lt 2 ]]' || fail "the menu stayed open"
hidden_window || fail "a single click on the icon brought the window back"
icon_present || fail "a single click on the icon removed it"

# A double-click of the middle button brings the window back too.
xdotool mousemove --window "$icon" 10 10 click --repeat 2 --delay 80 2
within 10 visible_window || fail "the window did not come back after a middle-button double-click on the icon"
within 10 icon_absent || fail "the icon stayed after the middle-button double-click"
win=$(xdotool search --onlyvisible --name "$z38_title" | head -n1)

# The icon's menu: "Configurar..." brings the window back; hidden again,
# "Sair" ends the program, with status 0.
click_at 349 148
within 10 hidden_window || fail "the window stayed visible after the second Minimizar"
within 10 icon_present || fail "no icon after the second Minimizar"
open_tray_menu
xdotool key Down Return                                   # "Configurar..."
within 10 visible_window || fail "Configurar... did not bring the window back"
within 10 icon_absent || fail "the icon stayed after Configurar..."

win=$(xdotool search --onlyvisible --name "$z38_title" | head -n1)
click_at 349 148
within 10 hidden_window || fail "the window stayed visible after the third Minimizar"
within 10 icon_present || fail "no icon after the third Minimizar"
open_tray_menu
xdotool key Up Return                                     # "Sair", the last item
within 15 bash -c "! kill -0 $z38_pid 2>/dev/null" || fail "the menu's Sair did not end the program"
status=0
wait "$z38_pid" || status=$?
z38_pid=""
[[ $status -eq 0 ]] || fail "exit status $status"
echo "PASS"
