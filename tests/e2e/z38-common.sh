# Shared by the end-to-end scripts of Z38 (sourced, not run): a scratch
# folder and the processes started, both gone at exit; polling against a
# deadline; and how Z38's windows and notification-area icon are found.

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
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Copies Z38 with its two libraries from $bin into folder $1.
install_z38() {
  mkdir -p "$1"
  cp "$bin/Z38" "$bin/libz38-window.so" "$bin/libz38.so" "$1/"
}

# Starts scale-sim on $work/scale, answering with the weights given; its
# commands go to descriptor 3.
start_scale_sim() {
  local weights=() weight
  for weight in "$@"; do weights+=(--weight "$weight"); done
  mkfifo "$work/sim.in"
  "$bin/scale-sim" --link "$work/scale" "${weights[@]}" < "$work/sim.in" > "$work/sim.out" &
  sim_pid=$!
  exec 3> "$work/sim.in"
  within 10 grep -q ready "$work/sim.out" || fail "scale-sim did not start"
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
icon_absent() { [[ -z "$(tray_icon)" ]]; }
z38_ended() { ! kill -0 "$z38_pid" 2>/dev/null; }
