#!/bin/bash
# What install.sh --uninstall may remove, in a home of its own, without a
# build (an unpacked folder of the test's own stands in for the real one):
#  1. a folder that holds no record of an install (a wrong --prefix, the home
#     itself) with files named as the user's files of Z38: --uninstall and
#     --uninstall --purge refuse, say why, and every file survives;
#  2. an install uninstalled without --purge keeps the user's files with a
#     note and install.sh, and the command it prints then purges them: only
#     what the install put and the user's files go, a file of someone else's
#     in the folder stays.
#   install-foreign.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: install-foreign.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home
mkdir -p "$HOME"
unset XDG_DATA_HOME XDG_CONFIG_HOME
user_files=(Z38.INI ports.conf bridge.conf PESO.TXT OK.TXT)

# Every file below folder $1 with its content's checksum.
contents() { (cd "$1" && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2); }

# Decoys in folder $1: files bearing the user's files' names, and another.
put_decoys() {
  local file
  mkdir -p "$1"
  for file in "${user_files[@]}" notes.txt; do echo "not Z38's $file" > "$1/$file"; done
}

# ---- 1. no record: refused, nothing removed ----------------------------------------
put_decoys "$work/foreign"
put_decoys "$HOME"
for folder in "$work/foreign" "$HOME"; do
  before=$(contents "$folder")
  for arguments in "--uninstall --purge" "--uninstall"; do
    # shellcheck disable=SC2086 # the options are meant to split
    if "$source_dir/install.sh" $arguments --prefix "$folder" > "$work/out" 2>&1; then
      fail "install.sh $arguments --prefix $folder went on: $(cat "$work/out")"
    fi
    grep -q "holds no record of a Z38 install" "$work/out" || fail "no reason given: $(cat "$work/out")"
    grep -q "nothing removed" "$work/out" || fail "not said that nothing was removed: $(cat "$work/out")"
    [[ $(contents "$folder") == "$before" ]] || fail "install.sh $arguments --prefix $folder changed the folder"
  done
done
rm -f "$HOME"/*
echo "no record of an install: --uninstall and --purge refused, every decoy kept"

# ---- 2. uninstalled keeping the user's files; purged later ----------------------------
# An unpacked folder of the test's own: a program, install.sh and the list.
unpacked=$work/unpacked/z38
mkdir -p "$unpacked/desktop"
printf '#!/bin/sh\nexit 0\n' > "$unpacked/Z38"
chmod 755 "$unpacked/Z38"
cp "$source_dir/install.sh" "$unpacked/"
printf '%s\n' Z38 install.sh desktop/files.txt > "$unpacked/desktop/files.txt"
home_before=$(cd "$HOME" && find . | LC_ALL=C sort)

prefix=$HOME/.local/opt/z38
"$unpacked/install.sh" --prefix "$prefix" > "$work/out" 2>&1 || fail "install failed: $(cat "$work/out")"
for file in "${user_files[@]}"; do echo "the user's $file" > "$prefix/$file"; done
"$prefix/install.sh" --uninstall > "$work/out" 2>&1 || fail "uninstall failed: $(cat "$work/out")"
[[ $(ls -A "$prefix" | LC_ALL=C sort | tr '\n' ' ') == "OK.TXT PESO.TXT Z38.INI bridge.conf install.sh ports.conf z38-kept.txt " ]] ||
  fail "after uninstall the folder holds: $(ls -A "$prefix")"
purge_command=$(sed -n 's/^Remove them with: //p' "$work/out")
[[ $purge_command == "$prefix/install.sh --uninstall --purge" ]] ||
  fail "no command to purge later: $(cat "$work/out")"
# Installing again over the kept files is possible from the unpacked folder
# only; the folder's own install.sh says so.
if "$prefix/install.sh" > "$work/out" 2>&1; then fail "installed from a folder Z38 was uninstalled from"; fi
grep -q "was uninstalled from" "$work/out" || fail "no reason given: $(cat "$work/out")"

echo "someone else's" > "$prefix/notes.txt"
$purge_command > "$work/out" 2>&1 || fail "the printed purge command failed: $(cat "$work/out")"
[[ $(ls -A "$prefix") == notes.txt ]] || fail "after the purge the folder holds: $(ls -A "$prefix")"
grep -q "Removed from $prefix: Z38.INI ports.conf bridge.conf PESO.TXT OK.TXT." "$work/out" ||
  fail "the purge did not say what it removed: $(cat "$work/out")"
# The folders that led to it stayed for that file alone.
rm "$prefix/notes.txt"
rmdir "$prefix" "$HOME/.local/opt" "$HOME/.local"
[[ $(cd "$HOME" && find . | LC_ALL=C sort) == "$home_before" ]] || fail "left in the home: $(cd "$HOME" && find .)"
echo "uninstalled with the user's files kept, then purged by the command it printed; someone else's file kept"
echo "PASS"
