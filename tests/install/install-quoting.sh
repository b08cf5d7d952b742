#!/bin/bash
# install.sh into a folder whose name needs every kind of quoting in a desktop
# entry (blank, quotes, $, \, parentheses, &, a non-ASCII letter), with XDG
# folders of the user's choice, on an X server (tests/support/with-x11.sh):
# the entries are valid, land only in those XDG folders, and start the right
# programs in the right folder when a launcher runs them; --autostart (Z38
# resumes hidden and reading from that entry, as at login) and
# --no-autostart from the installed folder; then --uninstall --purge from it,
# and the home is as it was.
#   install-quoting.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: install-quoting.sh SOURCE_DIR BUILD_DIR}" && pwd)
build_dir=$(cd "${2:?usage: install-quoting.sh SOURCE_DIR BUILD_DIR}" && pwd)
source "$source_dir/tests/install/install-common.sh"

before=$(home_listing)
prefix="$HOME/Balança \"1\" \$HOME 'x' (a&b) c\\d/z38"
export XDG_DATA_HOME="$HOME/xdg data" XDG_CONFIG_HOME="$HOME/xdg config"
autostart_entry=$XDG_CONFIG_HOME/autostart/z38.desktop

# A % cannot be: GLib's launchers would look for "%%" on disk.
if "$source_dir/install.sh" --build-dir "$build_dir" --prefix "$HOME/100%/z38" > "$work/install.out" 2>&1; then
  fail "installed into a folder with a % in its name"
fi
grep -q 'may not hold a %' "$work/install.out" || fail "no reason given for refusing %: $(cat "$work/install.out")"
[[ $(home_listing) == "$before" ]] || fail "the refused install left something"

"$source_dir/install.sh" --build-dir "$build_dir" --prefix "$prefix" > "$work/install.out" 2>&1 ||
  fail "install.sh failed: $(cat "$work/install.out")"
check_folder "$prefix"
check_entries "$prefix" "$XDG_DATA_HOME"
[[ ! -e $autostart_entry ]] || fail "an autostart entry without --autostart"
[[ ! -e $HOME/.local && ! -e $HOME/.config ]] || fail "entries went to the default XDG folders"
grep -q '^Exec="' "$XDG_DATA_HOME/applications/z38.desktop" || fail "the Exec key is not quoted"
echo "installed into a folder that needs quoting; entries valid, in the chosen XDG folders"

# --autostart, from the installed folder, which is the default folder of its install.sh.
"$prefix/install.sh" --autostart > "$work/install.out" 2>&1 || fail "install.sh --autostart failed: $(cat "$work/install.out")"
check_folder "$prefix"
check_entries "$prefix" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

# What a launcher makes of the entries: each program from the folder, in it.
start_weights 01250
check_cli_capture "$prefix" 01250
export Z38_COM1=$work/scale
# At login: a Z38 that ended hidden and reading resumes so, unattended, into
# its own folder; the icon's "Sair" ends it.
printf '%s\r\n' '[CFG]' 'Serial=0' 'BaudRate=0' 'DataBits=0' 'Paridade=2' 'Diponibilizacao=0' \
  'Minimizado=1' 'Continuo=1' > "$prefix/Z38.INI"
rm -f "$prefix/PESO.TXT" "$prefix/OK.TXT"
launch_entry "$autostart_entry"
within 20 icon_present || fail "no icon in the notification area from the autostart entry"
z38_pid=$(xdotool getwindowpid "$(tray_icon)")
launched_pids+=("$z38_pid")
runs_from_folder "$z38_pid" "$prefix" Z38
hidden_window || fail "the window shows at login"
within 15 test -f "$prefix/OK.TXT" || fail "no reading at login"
rm -f "$prefix/PESO.TXT"
within 15 test -f "$prefix/PESO.TXT" || fail "reading did not go on"
# The icon's menu, then its last item, "Sair".
choose_in_icon_menu z38_ended Up Return
z38_pid=""
grep -q '^Continuo=1' "$prefix/Z38.INI" || fail "Z38 did not save its state in place"
for program in Leitor:'Leitura do arquivo gravado' Amostra:'Exemplo em C\+\+ Builder'; do
  title=${program#*:} program=${program%%:*}
  entry=$XDG_DATA_HOME/applications/z38-${program,,}.desktop
  launch_entry "$entry"
  pid=$(window_pid "$title") || fail "$program's window did not appear from $entry"
  launched_pids+=("$pid")
  runs_from_folder "$pid" "$prefix" "$program"
  if [[ $program == Leitor ]]; then
    within 10 test ! -e "$prefix/OK.TXT" || fail "Leitor did not take the flag of the command-line capture"
  fi
  kill "$pid"
  within 10 bash -c "! kill -0 $pid 2>/dev/null" || fail "$program did not end"
done
echo "Z38 from the autostart entry resumed hidden and reading; Leitor and Amostra started from the folder, in it"

# --no-autostart: that entry goes, the rest stays.
"$prefix/install.sh" --no-autostart > "$work/install.out" 2>&1 || fail "install.sh --no-autostart failed: $(cat "$work/install.out")"
[[ ! -e $autostart_entry ]] || fail "--no-autostart kept the autostart entry"
check_folder "$prefix" PESO.TXT Z38.INI
check_entries "$prefix" "$XDG_DATA_HOME"

# scale-bridge at login, its own choice: kept by a plain install again,
# gone with --no-autostart-bridge; bridge.conf is the user's.
bridge_entry=$XDG_CONFIG_HOME/autostart/z38-bridge.desktop
"$prefix/install.sh" --autostart-bridge > "$work/install.out" 2>&1 ||
  fail "install.sh --autostart-bridge failed: $(cat "$work/install.out")"
check_autostart_entry "$bridge_entry" "$prefix" scale-bridge
[[ ! -e $autostart_entry ]] || fail "--autostart-bridge started Z38 at login too"
echo 'allow-origin=https://pos.example' > "$prefix/bridge.conf"
"$prefix/install.sh" > "$work/install.out" 2>&1 || fail "install.sh again failed: $(cat "$work/install.out")"
[[ -f $bridge_entry ]] || fail "installing again dropped scale-bridge at login"
"$prefix/install.sh" --no-autostart-bridge > "$work/install.out" 2>&1 ||
  fail "install.sh --no-autostart-bridge failed: $(cat "$work/install.out")"
[[ ! -e $bridge_entry ]] || fail "--no-autostart-bridge kept scale-bridge at login"
check_folder "$prefix" PESO.TXT Z38.INI bridge.conf
echo "scale-bridge at login on and off, bridge.conf kept"

"$prefix/install.sh" --uninstall --purge > "$work/uninstall.out" 2>&1 || fail "purge failed: $(cat "$work/uninstall.out")"
expect_home_as_before "$before"
echo "purged from the installed folder: nothing left in the home"
echo "PASS"
