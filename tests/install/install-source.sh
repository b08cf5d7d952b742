#!/bin/bash
# install.sh from the source tree, end to end, in a home of its own, on an X
# server (tests/support/with-x11.sh):
#  1. installed with --autostart into ~/.local/opt/z38: the folder holds what
#     ships, the menu and autostart entries are valid and name the folder;
#  2. the installed Z38's command-line capture against scale-sim;
#  3. Leitor and Z38 started from their menu entries: a capture from Z38's
#     window lands beside Leitor, which takes it;
#  4. installed again while both run: they go on, the autostart stays;
#     uninstall refuses while they run;
#  5. Amostra from its menu entry weighs into the folder with the driver
#     beside it;
#  6. uninstall keeps Z38.INI and the weights, --purge removes them, and the
#     home is as it was.
#   install-source.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: install-source.sh SOURCE_DIR BUILD_DIR}" && pwd)
build_dir=$(cd "${2:?usage: install-source.sh SOURCE_DIR BUILD_DIR}" && pwd)
source "$source_dir/tests/install/install-common.sh"

before=$(home_listing)
prefix=$HOME/.local/opt/z38
applications=$HOME/.local/share/applications

# ---- 1. install --------------------------------------------------------------
"$source_dir/install.sh" --build-dir "$build_dir" --autostart > "$work/install.out" 2>&1 ||
  fail "install.sh failed: $(cat "$work/install.out")"
check_folder "$prefix"
check_entries "$prefix" "$HOME/.local/share" "$HOME/.config"
grep -qF "Remove with: $prefix/install.sh --uninstall" "$work/install.out" || fail "no word on how to remove it"
echo "installed into $prefix; menu and autostart entries valid"

# ---- 2. command-line capture ----------------------------------------------------
start_weights 01250
check_cli_capture "$prefix" 01250
echo "the installed command line delivered 01250 beside itself"

# ---- 3. Leitor and Z38 from the menu ---------------------------------------------
sim_answers=0
set_weight() {
  echo "weight $1" >&3
  sim_answers=$((sim_answers + 1))
  within 10 bash -c "[[ \$(grep -c '^ok' '$work/sim.out') -ge $sim_answers ]]" || fail "scale-sim took no new weight"
}
rm -f "$prefix/PESO.TXT" "$prefix/OK.TXT"
export Z38_COM1=$work/scale

launch_entry "$applications/z38-leitor.desktop"
leitor_pid=$(window_pid 'Leitura do arquivo gravado') || fail "Leitor's window did not appear"
launched_pids+=("$leitor_pid")
runs_from_folder "$leitor_pid" "$prefix" Leitor

launch_entry "$applications/z38.desktop"
z38_pid=$(window_pid "$z38_title") || fail "Z38's window did not appear"
launched_pids+=("$z38_pid")
runs_from_folder "$z38_pid" "$prefix" Z38
grep -qF " $prefix/libz38.so" "/proc/$z38_pid/maps" || fail "Z38 did not load the driver beside it"

win=$(xdotool search --onlyvisible --name "$z38_title" | head -n1)
xdotool windowfocus --sync "$win" key alt+a                   # "Abre Porta"
within 10 bash -c '[[ -n "$(xdotool search --onlyvisible --name "^Z38$")" ]]' || fail "no box after Abre Porta"
xdotool windowfocus --sync "$(message_box)" key Return
within 10 no_message_box || fail "the box stayed"
set_weight 02500
xdotool windowfocus --sync "$win" key alt+c                   # "Capturar"
taken_by_leitor() {
  [[ -f $prefix/PESO.TXT && $(head -c5 "$prefix/PESO.TXT") == "$1" && ! -e $prefix/OK.TXT ]]
}
within 15 taken_by_leitor 02500 || fail "the capture did not reach Leitor (PESO.TXT: $(cat "$prefix/PESO.TXT" 2>/dev/null))"
echo "Z38 and Leitor from their menu entries: 02500 captured beside Leitor and taken"

# ---- 4. installed again while they run; no uninstall under them ---------------------------
"$source_dir/install.sh" --build-dir "$build_dir" > "$work/install.out" 2>&1 ||
  fail "a second install while the programs run failed: $(cat "$work/install.out")"
kill -0 "$z38_pid" && kill -0 "$leitor_pid" || fail "a program ended when installed over"
check_folder "$prefix" PESO.TXT
check_entries "$prefix" "$HOME/.local/share" "$HOME/.config"
set_weight 02600
xdotool windowfocus --sync "$win" key alt+c
within 15 taken_by_leitor 02600 || fail "the running programs stopped working after the second install"
if "$prefix/install.sh" --uninstall > "$work/uninstall.out" 2>&1; then
  fail "uninstall went on while the programs ran"
fi
grep -q 'Z38 (pid [0-9]*)' "$work/uninstall.out" && grep -q 'Leitor (pid [0-9]*)' "$work/uninstall.out" ||
  fail "the refusal does not name the running programs: $(cat "$work/uninstall.out")"
check_folder "$prefix" PESO.TXT
echo "installed again under the running programs; uninstall refused while they run"

kill "$leitor_pid"
within 10 bash -c "! kill -0 $leitor_pid 2>/dev/null" || fail "Leitor did not end"
xdotool windowfocus --sync "$win" key alt+s                   # "Sair"
within 15 z38_ended || fail "Z38 did not end with Sair"
z38_pid=""
[[ -f $prefix/Z38.INI ]] || fail "Z38 saved no Z38.INI beside itself"

# ---- 5. Amostra from the menu -----------------------------------------------------------
set_weight 00980
launch_entry "$applications/z38-amostra.desktop"
amostra_pid=$(window_pid 'Exemplo em C\+\+ Builder') || fail "Amostra's window did not appear"
launched_pids+=("$amostra_pid")
runs_from_folder "$amostra_pid" "$prefix" Amostra
amostra=$(xdotool search --onlyvisible --name 'Exemplo em C\+\+ Builder' | head -n1)
# Amostra's buttons have no accelerators: "Abrir Porta" has the focus when
# the window shows, then come "Fechar Porta", "Pesar", "Sair".
press_in_amostra() { xdotool windowfocus --sync "$amostra" key "$@"; }
press_in_amostra space                                        # "Abrir Porta"
within 10 bash -c '[[ -n "$(xdotool search --onlyvisible --name "^EX$")" ]]' || fail "no box after Abrir Porta"
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^EX$' | head -n1)" key Return
within 10 bash -c '[[ -z "$(xdotool search --onlyvisible --name "^EX$")" ]]' || fail "Amostra's box stayed"
grep -qF " $prefix/libz38.so" "/proc/$amostra_pid/maps" || fail "Amostra did not load the driver beside it"
press_in_amostra Tab Tab space                                # "Pesar"
within 15 bash -c "[[ -f '$prefix/OK.TXT' && \$(head -c5 '$prefix/PESO.TXT') == 00980 ]]" ||
  fail "Amostra's weight did not land in the folder"
press_in_amostra Tab space                                    # "Sair"
within 15 bash -c "! kill -0 $amostra_pid 2>/dev/null" || fail "Amostra did not end with Sair"
echo "Amostra from its menu entry: the driver beside it, 00980 into the folder"

# ---- 6. uninstall, then purge ------------------------------------------------------------
"$prefix/install.sh" --uninstall > "$work/uninstall.out" 2>&1 || fail "uninstall failed: $(cat "$work/uninstall.out")"
[[ $(ls -A "$prefix" | LC_ALL=C sort | tr '\n' ' ') == "OK.TXT PESO.TXT Z38.INI install.sh z38-kept.txt " ]] ||
  fail "after uninstall the folder holds: $(ls -A "$prefix")"
for file in "$applications"/z38{,-leitor,-amostra}.desktop "$HOME/.config/autostart/z38.desktop" \
            "$HOME"/.local/share/icons/hicolor/*/apps/z38*; do
  [[ ! -e $file ]] || fail "uninstall left $file"
done
grep -qF "Kept in $prefix: Z38.INI PESO.TXT OK.TXT" "$work/uninstall.out" ||
  fail "uninstall did not say what it kept: $(cat "$work/uninstall.out")"
"$source_dir/install.sh" --uninstall --purge > "$work/uninstall.out" 2>&1 || fail "purge failed: $(cat "$work/uninstall.out")"
expect_home_as_before "$before"
echo "uninstalled, the user's files kept, then purged: nothing left in the home"
echo "PASS"
