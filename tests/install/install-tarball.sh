#!/bin/bash
# The tarball for other counters, and the folder without install.sh, each in
# a home of its own:
#  1. CPack's tarball holds exactly the folder, as z38/, programs stripped;
#  2. unpacked into ~/.local/opt it is the default folder: its install.sh adds
#     the entries in place, the command-line capture works from it; unpacked
#     and installed again over the user's Z38.INI and ports.conf keeps them;
#     uninstall keeps them, --purge removes them, and the home is as it was;
#  3. an unpacked folder's install.sh --prefix copies it elsewhere; uninstall
#     from the copy leaves nothing;
#  4. cmake --install alone makes the same folder, which its install.sh
#     removes again.
#   install-tarball.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: install-tarball.sh SOURCE_DIR BUILD_DIR}" && pwd)
build_dir=$(cd "${2:?usage: install-tarball.sh SOURCE_DIR BUILD_DIR}" && pwd)
source "$source_dir/tests/install/install-common.sh"

before=$(home_listing)

# ---- 1. the tarball's content ------------------------------------------------
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/package" > "$work/cpack.out" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.out")"
tarballs=("$work"/package/z38-*-linux-*.tar.gz)
[[ ${#tarballs[@]} -eq 1 && -f ${tarballs[0]} ]] || fail "not one tarball: ${tarballs[*]}"
tarball=${tarballs[0]}
listing=$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort)
expected=$(expected_folder_files | sed 's|^|z38/|' | LC_ALL=C sort)
[[ $listing == "$expected" ]] ||
  fail "the tarball does not hold the folder:"$'\n'"$(diff <(echo "$expected") <(echo "$listing") || true)"
! tar -tzf "$tarball" | grep -qv '^z38/' || fail "the tarball holds something outside z38/"
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
for file in Z38 Leitor Amostra libz38.so libz38-window.so; do
  ! readelf -S "$work/unpacked/z38/$file" | grep -q '\.debug_info' || fail "$file is not stripped"
done
echo "the tarball holds the folder as z38/: $(wc -l <<< "$listing") files"

# ---- 2. unpacked into ~/.local/opt, installed in place ------------------------
prefix=$HOME/.local/opt/z38
mkdir -p "$HOME/.local/opt"
tar -xzf "$tarball" -C "$HOME/.local/opt"
check_folder "$prefix"
"$prefix/install.sh" --autostart > "$work/install.out" 2>&1 || fail "install.sh in place failed: $(cat "$work/install.out")"
check_folder "$prefix"
check_entries "$prefix" "$HOME/.local/share" "$HOME/.config"
start_weights 01250
check_cli_capture "$prefix" 01250
echo "unpacked into ~/.local/opt and installed in place; the command line delivers beside itself"

# The user's files survive a new version unpacked and installed over them.
printf '%s\n' '# Balança do caixa 1' 'COM1=/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0' > "$prefix/ports.conf"
printf '%s\r\n' '[CFG]' 'Serial=0' 'Minimizado=1' 'Continuo=1' > "$prefix/Z38.INI"
cp "$prefix/ports.conf" "$prefix/Z38.INI" "$work/"
tar -xzf "$tarball" -C "$HOME/.local/opt"
"$prefix/install.sh" > "$work/install.out" 2>&1 || fail "installing again failed: $(cat "$work/install.out")"
check_folder "$prefix" PESO.TXT OK.TXT ports.conf Z38.INI
check_entries "$prefix" "$HOME/.local/share" "$HOME/.config"   # the autostart entry stays
cmp -s "$prefix/ports.conf" "$work/ports.conf" && cmp -s "$prefix/Z38.INI" "$work/Z38.INI" ||
  fail "installing again changed the user's files"

"$prefix/install.sh" --uninstall > "$work/uninstall.out" 2>&1 || fail "uninstall failed: $(cat "$work/uninstall.out")"
[[ $(ls -A "$prefix" | LC_ALL=C sort | tr '\n' ' ') == "OK.TXT PESO.TXT Z38.INI install.sh ports.conf z38-kept.txt " ]] ||
  fail "after uninstall the folder holds: $(ls -A "$prefix")"
cmp -s "$prefix/ports.conf" "$work/ports.conf" || fail "uninstall changed ports.conf"
"$source_dir/install.sh" --uninstall --purge > "$work/uninstall.out" 2>&1 || fail "purge failed: $(cat "$work/uninstall.out")"
expect_home_as_before "$before"
echo "installed again and uninstalled with the user's Z38.INI and ports.conf kept; purged: nothing left"

# ---- 3. copied elsewhere from an unpacked folder ---------------------------------
"$work/unpacked/z38/install.sh" --prefix "$HOME/caixa 1/z38" > "$work/install.out" 2>&1 ||
  fail "install.sh --prefix from the unpacked folder failed: $(cat "$work/install.out")"
check_folder "$HOME/caixa 1/z38"
check_entries "$HOME/caixa 1/z38" "$HOME/.local/share"
[[ $(tar -tzf "$tarball" | grep -v '/$' | sed 's|^z38/||' | LC_ALL=C sort) == \
   "$(cd "$work/unpacked/z38" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" ]] ||
  fail "installing from the unpacked folder changed it"
# A damaged list of what was installed removes nothing but the install's own.
echo precious > "$HOME/notes.txt"
mkdir "$HOME/.local/share/applications/other"
printf '%s\n' "file $HOME/notes.txt" "file $HOME/.local/share/applications/../../../notes.txt" \
  "file /etc/hostname" >> "$HOME/caixa 1/z38/desktop/installed.txt"
"$HOME/caixa 1/z38/install.sh" --uninstall > "$work/uninstall.out" 2>&1 || fail "uninstall failed: $(cat "$work/uninstall.out")"
[[ -f $HOME/notes.txt && -f /etc/hostname ]] || fail "uninstall removed a file the install did not put"
[[ -d $HOME/.local/share/applications/other ]] || fail "uninstall removed a folder it did not empty"
rm "$HOME/notes.txt"
rmdir "$HOME/.local/share/applications/other" "$HOME/.local/share/applications" "$HOME/.local/share" "$HOME/.local"
expect_home_as_before "$before"
echo "copied from an unpacked folder into another; uninstalled: nothing left, nothing else removed"

# ---- 4. CMake's install alone ------------------------------------------------------
cmake --install "$build_dir" --prefix "$HOME/direct/z38" > "$work/cmake-install.out" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/cmake-install.out")"
check_folder "$HOME/direct/z38"
check_cli_capture "$HOME/direct/z38" 01250
"$HOME/direct/z38/install.sh" --uninstall --purge > "$work/uninstall.out" 2>&1 || fail "uninstall failed: $(cat "$work/uninstall.out")"
[[ ! -e $HOME/direct/z38 ]] || fail "left in the folder of cmake --install: $(ls -A "$HOME/direct/z38")"
rmdir "$HOME/direct"
expect_home_as_before "$before"
echo "cmake --install makes the same folder; its install.sh removes it again"
echo "PASS"
