# Shared by the end-to-end scripts of Z38 (sourced, not run): a scratch
# folder and the processes started, both gone at exit; polling against a
# deadline; how Z38's windows and notification-area icon are found, and its
# buttons and menu items reached with the keyboard.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/scale-sim.sh"

work=$(mktemp -d)
sim_pid="" z38_pid=""
other_pids=()  # further helpers a script starts, ended last
cleanup() {
  exec 3>&- 2>/dev/null || true
  [[ -n "$z38_pid" ]] && kill "$z38_pid" 2>/dev/null || true
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
  local pid
  for pid in "${other_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The notification area under test is the X11 one that with-x11.sh --tray
# starts: no session bus of the machine's (a desktop's StatusNotifierItem
# host) may take the icon instead. A script that wants one starts its own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

# Polls a command until it succeeds, for up to $1 seconds.
within() {
  local tries=$(($1 * 20)); shift
  until "$@"; do
    ((tries-- > 0)) || return 1
    sleep 0.05
  done
}

# Copies Z38 with its two libraries from $bin into folder $1.
install_z38() {
  mkdir -p "$1"
  cp "$bin/Z38" "$bin/libz38-window.so" "$bin/libz38.so" "$1/"
}

# Starts scale-sim on $work/scale, answering with the weights given; its
# commands go to descriptor 3 (scripts/scale-sim.sh).
start_weights() {
  local weights=() weight
  for weight in "$@"; do weights+=(--weight "$weight"); done
  start_scale_sim "$bin/scale-sim" "$work" "${weights[@]}" || fail "scale-sim did not start"
}

z38_title="^Mardel Velbric - Z38_Z38A: Z38 - V. 1.13$"
visible_window() { xdotool search --onlyvisible --name "$z38_title" >/dev/null 2>&1; }
hidden_window() { ! visible_window; }
# A message box of Z38's is captioned with the program title.
message_box() { xdotool search --onlyvisible --name '^Z38$' 2>/dev/null | head -n1; }
no_message_box() { [[ -z "$(message_box)" ]]; }
# The icon is the program's window embedded in the notification area's panel.
tray_icon() {
  local panel
  panel=$(xdotool search --classname '^panel$' 2>/dev/null | head -n1) || return 0
  [[ -n "$panel" ]] || return 0
  xwininfo -tree -id "$panel" 2>/dev/null | awk '/"Z38"/ { print $1; exit }'
}
icon_present() { [[ -n "$(tray_icon)" ]]; }
# Points at the middle of the icon, however large the panel drew it, then
# runs the xdotool commands $@ there ("click 1", "click --repeat 2 1", ...).
# Clicks of separate calls are kept further apart than Qt's double-click
# interval (400 ms): two presses of the same button at the same place within
# it make a double-click, whichever icon window each one reached, and a right
# double-click opens no menu. A script acting fast (the menu's "Configurar...",
# "Minimizar", the menu again) would otherwise lose its second right click.
icon_clicked_at=0
at_icon() {
  local icon WINDOW X Y WIDTH HEIGHT SCREEN
  icon=$(tray_icon)
  [[ -n "$icon" ]] || fail "no icon to point at"
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  until past_double_click_interval; do sleep 0.05; done
  xdotool mousemove --window "$icon" $((WIDTH / 2)) $((HEIGHT / 2)) "$@"
  icon_clicked_at=$EPOCHREALTIME
}
past_double_click_interval() {
  awk -v now="$EPOCHREALTIME" -v then="$icon_clicked_at" 'BEGIN { exit !(now - then > 0.5) }'
}
icon_absent() { [[ -z "$(tray_icon)" ]]; }
z38_ended() { ! kill -0 "$z38_pid" 2>/dev/null; }

# The main window, once it is visible.
main_window() { xdotool search --onlyvisible --name "$z38_title" | head -n1; }

# Presses keys $@ in the main window. Buttons without an accelerator are
# reached through the tab order: "Abre Porta" has the focus when the window
# first shows (and after Alt+A), then come "Fecha Porta", "Capturar" (skipped
# while disabled), "Contínuo", "Minimizar", "Sair"; a window brought back
# from the notification area has the focus where it left it.
press_in_window() {
  xdotool windowfocus --sync "$(main_window)"
  xdotool key "$@"
}

# Dismisses the message box captioned with the program title with Enter.
dismiss_message_box() {
  within 10 bash -c '[[ -n "$(xdotool search --onlyvisible --name "^Z38$")" ]]' || fail "no message box came up"
  xdotool windowfocus --sync "$(message_box)"
  xdotool key Return
  within 10 no_message_box || fail "the message box stayed"
}

# The icon's menu: the program's second visible window beside the icon.
icon_menu_open() { [[ $(xdotool search --onlyvisible --class '^Z38$' 2>/dev/null | wc -l) -ge 2 ]]; }
icon_menu_closed() { ! icon_menu_open; }

# Opens the icon's menu with the right button and chooses an item with keys
# $2... (Down Return: "Configurar...", the first; Up Return: "Sair", the
# last), until command $1 says the choice took effect. A menu takes the
# keyboard a moment after it shows, and keys pressed before are lost: when
# the choice does not take, the menu is closed with Esc and opened again.
choose_in_icon_menu() {
  local took=$1 attempt
  shift
  for attempt in 1 2 3 4 5; do
    at_icon click 3
    within 10 icon_menu_open || fail "the icon's menu did not open"
    xdotool key "$@"
    within 2 "$took" && return 0
    within 10 escape_icon_menu || fail "the icon's menu stayed open"
  done
  fail "the icon's menu did not take the keys $*"
}
escape_icon_menu() {
  icon_menu_closed && return 0
  xdotool key Escape
  within 1 icon_menu_closed
}
