#!/bin/bash
# Installs Z38, Leitor, Amostra, scale-bridge, the scale driver and its tools for the user
# who runs it, with menu entries and icons, or removes them again. The
# programs keep their settings (Z38.INI), port map (ports.conf) and weights
# (PESO.TXT, OK.TXT) beside themselves, so they live in a folder of the user's.
#
#   ./install.sh [--prefix DIR] [--autostart | --no-autostart]
#                [--autostart-bridge | --no-autostart-bridge] [--build-dir DIR]
#   ./install.sh --uninstall [--prefix DIR] [--purge]
#
#   --prefix DIR     the folder; default ~/.local/opt/z38, or, for the
#                    install.sh inside an installed or unpacked folder, that
#                    folder itself
#   --autostart      also start Z38 at login (XDG autostart)
#   --no-autostart   no longer start Z38 at login; without either, a new
#                    install keeps what the last one chose
#   --autostart-bridge, --no-autostart-bridge
#                    the same for scale-bridge, which serves the weight to
#                    web pages (one program at a time can hold a port)
#   --build-dir DIR  (source tree) install from DIR, already built, instead of
#                    building build/ first
#   --uninstall      remove what the install put; Z38.INI, ports.conf,
#                    bridge.conf, PESO.TXT and OK.TXT stay in the folder,
#                    with install.sh and a note (z38-kept.txt) to remove
#                    them later
#   --purge          with --uninstall: remove those too
#
# Only a folder that holds the install's record (desktop/installed.txt,
# desktop/files.txt of a folder made by CMake alone, or the note an
# uninstall left) is ever uninstalled or purged: anything else, such as a
# wrong --prefix, is refused and nothing is removed.
set -euo pipefail
umask 022

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
# The user's files in the folder: never shipped, kept unless purged.
user_files=(Z38.INI ports.conf bridge.conf PESO.TXT OK.TXT)

die() { echo "install.sh: $*" >&2; exit 1; }
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

prefix="" autostart=keep autostart_bridge=keep build_dir="" uninstall=0 purge=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --prefix) [[ $# -ge 2 && -n $2 ]] || die "--prefix needs a folder"; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; [[ -n $prefix ]] || die "--prefix needs a folder"; shift ;;
    --build-dir) [[ $# -ge 2 && -n $2 ]] || die "--build-dir needs a folder"; build_dir=$2; shift 2 ;;
    --autostart) autostart=on; shift ;;
    --no-autostart) autostart=off; shift ;;
    --autostart-bridge) autostart_bridge=on; shift ;;
    --no-autostart-bridge) autostart_bridge=off; shift ;;
    --uninstall) uninstall=1; shift ;;
    --purge) purge=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
done
((purge == 0 || uninstall == 1)) || die "--purge goes with --uninstall"
((uninstall == 0)) || [[ $autostart == keep && $autostart_bridge == keep && -z $build_dir ]] ||
  die "--uninstall takes only --prefix and --purge"

# Run for the counter's user, not through sudo: that would install into
# root's home, where the user's desktop never looks.
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} ]]; then
  die "run me as the user who works at the counter, without sudo"
fi
[[ ${HOME:-} == /* ]] || die "HOME is not set to an absolute folder"

# Where the shipped files come from: a source tree (built, then installed
# through CMake's rules) or an installed or unpacked folder.
if [[ -f $here/CMakeLists.txt && -f $here/packaging/CMakeLists.txt ]]; then
  from_source=1
  default_prefix=$HOME/.local/opt/z38
elif [[ -f $here/desktop/files.txt ]]; then
  from_source=0
  default_prefix=$here
  [[ -z $build_dir ]] || die "--build-dir is for the install.sh of a source tree"
elif [[ -f $here/z38-kept.txt ]]; then
  # A folder Z38 was uninstalled from, the user's files kept: only their
  # removal is left to do from here.
  from_source=0
  default_prefix=$here
  ((uninstall)) || die "Z38 was uninstalled from $here; install it from a source tree or an unpacked folder"
else
  die "run me from the source tree or from an installed folder ($here is neither)"
fi
prefix=$(realpath -m -- "${prefix:-$default_prefix}")
[[ $prefix != *$'\n'* ]] || die "the folder's name may not hold a line break"
[[ $prefix != / ]] || die "refusing to install into /"
# A desktop entry writes % as %%, which GLib's launchers (GNOME, Xfce, ...)
# then look for on disk as it stands: the menu entries would not start.
((uninstall)) || [[ $prefix != *%* ]] || die "the folder's name may not hold a % (menus could not start the programs)"

# XDG base folders: an unset, empty or relative value means the default.
xdg_folder() { if [[ $1 == /* ]]; then echo "$1"; else echo "$2"; fi; }
data_home=$(xdg_folder "${XDG_DATA_HOME:-}" "$HOME/.local/share")
config_home=$(xdg_folder "${XDG_CONFIG_HOME:-}" "$HOME/.config")
autostart_entry=$config_home/autostart/z38.desktop
bridge_autostart_entry=$config_home/autostart/z38-bridge.desktop

manifest=$prefix/desktop/installed.txt   # what install put, for uninstall
kept_note=$prefix/z38-kept.txt           # what an uninstall left, for a later purge
placed_files=() placed_folders=()

# ---- Manifest --------------------------------------------------------------
# Lines "file PATH" and "folder PATH", absolute paths, in the install's
# manifest or, after an uninstall that kept the user's files, in its note.
install_record() {  # prints the record of the folder, if any
  if [[ -f $manifest && ! -L $manifest ]]; then
    printf '%s\n' "$manifest"
  elif [[ -f $kept_note && ! -L $kept_note ]]; then
    printf '%s\n' "$kept_note"
  fi
}

read_manifest() {  # $1 = kind; prints the paths of that kind
  local record line path
  record=$(install_record)
  [[ -n $record ]] || return 0
  while IFS= read -r line; do
    path=${line#"$1 "}
    [[ $path != "$line" && $path == /* ]] || continue
    if [[ $1 == folder ]] || ours "$path"; then printf '%s\n' "$path"; fi
  done < "$record"
}

# Whether the install can have put file $1 there: a file in the folder, or
# one of our entries and icons. (Folders are only ever removed when empty.)
# A damaged list removes nothing else.
ours() {
  case "$1" in
    */../* | */./*) return 1 ;;
    "$prefix"/* | */applications/z38*.desktop | */autostart/z38.desktop | */autostart/z38-bridge.desktop | */icons/hicolor/*/apps/z38*) return 0 ;;
  esac
  return 1
}

# Writes the records of files $2... and of the placed folders into $1.
write_record() {
  local target=$1 tmp=${1%/*}/.installed-$$; shift
  {
    [[ $target != "$kept_note" ]] || printf '# %s\n' \
      "Z38 was uninstalled from this folder; its user's files were kept." \
      "Remove them with: $prefix/install.sh --uninstall --purge"
    [[ $# -eq 0 ]] || printf 'file %s\n' "$@"
    printf 'folder %s\n' "${placed_folders[@]}"
  } > "$tmp" && mv -f -T -- "$tmp" "$target" || die "cannot write $target"
}

write_manifest() { write_record "$manifest" "${placed_files[@]}"; }

# The shipped files of folder $1, relative to it.
shipped_files() {
  local file
  while IFS= read -r file; do
    if [[ -n $file && $file != \#* ]]; then printf '%s\n' "$file"; fi
  done < "$1/desktop/files.txt"
}

contains() {  # $1 = needle, rest = haystack
  local item needle=$1; shift
  for item in "$@"; do [[ $item == "$needle" ]] && return 0; done
  return 1
}

# ---- Placing files -----------------------------------------------------------
# (These run in the script's own shell, never in $(...): they record what
# they place.)

# Creates folder $1 and its missing parents, remembering those it made.
make_folder() {
  local folder=$1 missing=()
  while [[ ! -d $folder ]]; do
    missing=("$folder" "${missing[@]}")
    folder=${folder%/*}
    folder=${folder:-/}
  done
  for folder in "${missing[@]}"; do
    mkdir -- "$folder" || die "cannot create $folder"
    contains "$folder" "${placed_folders[@]}" || placed_folders+=("$folder")
  done
}

# The folders from $1 up to the folder $2, without $2, belong to the install.
own_folders_below() {
  local folder=$1
  while [[ $folder == "$2"/* ]]; do
    contains "$folder" "${placed_folders[@]}" || placed_folders+=("$folder")
    folder=${folder%/*}
  done
}

# Copies files $3... (relative to folder $1) to the same places under folder
# $2, with one install(1) per folder and mode. install removes the old file
# before it writes the new one, so a program running from it goes on.
copy_files() {
  local from=$1 to=$2 file folder mode key files=(); shift 2
  local -A groups=()
  for file in "$@"; do
    [[ -f $from/$file ]] || die "$from lacks $file"
    folder=""
    [[ $file == */* ]] && folder=/${file%/*}
    mode=644
    [[ -x $from/$file ]] && mode=755
    groups["$mode $folder"]+=$file$'\n'
  done
  for key in "${!groups[@]}"; do
    mode=${key%% *} folder=$to${key#* }
    files=()
    while IFS= read -r file; do files+=("$from/$file"); done <<< "${groups[$key]%$'\n'}"
    make_folder "$folder"
    install -m "$mode" -t "$folder" -- "${files[@]}" || die "cannot copy into $folder"
    for file in "${files[@]}"; do placed_files+=("$to/${file#"$from/"}"); done
  done
}

# A text file, written beside its place and renamed over it, so that no
# reader ever sees half of it.
write_text() {  # $1 = target, $2 = text
  local tmp=${1%/*}/.install-$$-${1##*/}
  make_folder "${1%/*}"
  { printf '%s' "$2" > "$tmp" && mv -f -T -- "$tmp" "$1"; } || die "cannot write $1"
  placed_files+=("$1")
}

# ---- Desktop entries ---------------------------------------------------------
# A value of type string: backslashes and control characters escaped.
desktop_string() {
  local s=$1
  s=${s//\\/\\\\}; s=${s//$'\t'/\\t}; s=${s//$'\r'/\\r}
  printf '%s' "$s"
}

# The program of an Exec key: quoted when it holds a reserved character
# (inside the quotes ", `, $ and \ take a backslash), % doubled, then escaped
# as a string.
desktop_exec_program() {
  local s=$1 reserved='[[:space:]"'"'"'\\><~|&;$*?#()`]'
  if [[ $s =~ $reserved ]]; then
    s=${s//\\/\\\\}; s=${s//\"/\\\"}; s=${s//\`/\\\`}; s=${s//\$/\\\$}
    s="\"$s\""
  fi
  desktop_string "${s//%/%%}"  # (install.sh refuses such folders; kept for the rule)
}

# Entry $1 of the folder with its bare program names made absolute, started
# in the folder (as a shortcut's "start in" folder): Amostra's weights land
# there, beside Leitor.
absolute_entry() {
  local line
  while IFS= read -r line || [[ -n $line ]]; do
    case "$line" in
      Exec=*)
        printf 'Exec=%s\n' "$(desktop_exec_program "$prefix/${line#Exec=}")"
        printf 'Path=%s\n' "$(desktop_string "$prefix")" ;;
      TryExec=*) printf 'TryExec=%s\n' "$(desktop_string "$prefix/${line#TryExec=}")" ;;
      Path=*) ;;
      *) printf '%s\n' "$line" ;;
    esac
  done < "$1"
}

# ---- Programs of the folder still running --------------------------------------
# "NAME (pid N)" for each shipped program of the folder that is running.
running_programs() {
  local list=$prefix/desktop/files.txt pattern proc exe
  [[ -f $list ]] || return 0
  pattern=$(printf '%s' "$prefix" | sed 's/[][*?\\]/\\&/g')
  while IFS=$'\t' read -r proc exe; do
    exe=${exe% (deleted)}
    if [[ ${exe%/*} == "$prefix" ]] && grep -qxF -- "${exe##*/}" "$list"; then
      printf '%s (pid %s)\n' "${exe##*/}" "${proc#/proc/}"
    fi
  done < <(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$pattern/*" -printf '%h\t%l\n' 2>/dev/null)
}

# ---- Install ----------------------------------------------------------------------
install_all() {
  local source_folder=$here file entry target
  if ((from_source)); then
    if [[ -z $build_dir ]]; then
      # What running and building need, and the programs alone: no tests.
      source "$here/scripts/common.sh"
      ensure_packages run build
      build_programs
      build_dir=$here/build
    fi
    [[ -f $build_dir/cmake_install.cmake ]] || die "$build_dir is not a built folder of this source tree"
    # Through CMake's rules into a folder of our own first; from there the
    # files are copied as from an unpacked folder.
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    cmake --install "$build_dir" --prefix "$stage/z38" --strip > "$stage/log" 2>&1 ||
      { cat "$stage/log" >&2; die "cmake --install failed"; }
    source_folder=$stage/z38
  fi

  local old_files=() shipped=()
  mapfile -t old_files < <(read_manifest file)
  mapfile -t placed_folders < <(read_manifest folder)
  mapfile -t shipped < <(shipped_files "$source_folder")
  [[ ${#shipped[@]} -gt 0 ]] || die "$source_folder/desktop/files.txt lists nothing"
  if [[ $autostart == keep ]]; then
    autostart=off
    for file in "${old_files[@]}"; do [[ $file == */autostart/z38.desktop ]] && autostart=on; done
  fi
  if [[ $autostart_bridge == keep ]]; then
    autostart_bridge=off
    for file in "${old_files[@]}"; do [[ $file == */autostart/z38-bridge.desktop ]] && autostart_bridge=on; done
  fi

  # The folder: every shipped file, copied unless it is the folder itself.
  make_folder "$prefix"
  [[ -w $prefix ]] || die "$prefix is not writable"
  if [[ $source_folder != "$prefix" ]]; then
    copy_files "$source_folder" "$prefix" "${shipped[@]}"
  else
    for file in "${shipped[@]}"; do
      [[ -f $prefix/$file ]] || die "$prefix lacks $file"
      placed_files+=("$prefix/$file")
    done
    # An unpacked folder is the install's own, like one install.sh makes.
    contains "$prefix" "${placed_folders[@]}" || placed_folders+=("$prefix")
  fi
  for file in "${shipped[@]}"; do
    target=$prefix/$file
    own_folders_below "${target%/*}" "$prefix"
  done

  # Menu entries and icons.
  local entries=() icons=()
  for file in "${shipped[@]}"; do
    case "$file" in
      desktop/applications/*.desktop)
        entry=$data_home/applications/${file##*/}
        write_text "$entry" "$(absolute_entry "$prefix/$file")"$'\n'
        entries+=("$entry") ;;
      desktop/icons/*)
        icons+=("${file#desktop/}") ;;
    esac
  done
  copy_files "$prefix/desktop" "$data_home" "${icons[@]}"
  # Icon themes notice new icons by their folder's time.
  [[ -d $data_home/icons/hicolor ]] && touch -- "$data_home/icons/hicolor"
  if [[ $autostart == on ]]; then
    write_text "$autostart_entry" "$(absolute_entry "$prefix/desktop/applications/z38.desktop")"$'\n'
  fi
  if [[ $autostart_bridge == on ]]; then
    write_text "$bridge_autostart_entry" \
      "$(absolute_entry "$prefix/desktop/applications/z38-bridge.desktop")"$'\n'
  fi

  # What an earlier install put and this one did not: gone.
  local stale=()
  for file in "${old_files[@]}"; do
    contains "$file" "${placed_files[@]}" || stale+=("$file")
  done
  [[ ${#stale[@]} -eq 0 ]] || rm -f -- "${stale[@]}"
  write_manifest
  rm -f -- "$kept_note"  # the folder is an install's again

  echo "Installed into $prefix:"
  for file in "${shipped[@]}"; do [[ $file == */* ]] || printf '  %s\n' "$file"; done
  echo "Menu entries:"
  printf '  %s\n' "${entries[@]}"
  if [[ $autostart == on ]]; then
    echo "Z38 starts at login: $autostart_entry"
  fi
  if [[ $autostart_bridge == on ]]; then
    echo "scale-bridge starts at login: $bridge_autostart_entry (open http://127.0.0.1:8338/)"
    [[ $autostart == off ]] ||
      echo "Note: Z38 and scale-bridge both start at login; only one of them can hold a port at a time."
  fi
  echo "Remove with: $prefix/install.sh --uninstall"
}

# ---- Uninstall ----------------------------------------------------------------------
uninstall_all() {
  local files=() file record running
  record=$(install_record)
  if [[ -n $record ]]; then
    mapfile -t files < <(read_manifest file)
    mapfile -t placed_folders < <(read_manifest folder)
    files+=("$record")
  elif [[ -f $prefix/desktop/files.txt ]]; then
    # Installed by cmake --install alone: the folder's own list.
    while IFS= read -r file; do files+=("$prefix/$file"); done < <(shipped_files "$prefix")
    placed_folders=("$prefix")
  fi
  # Without a record of ours, the folder's files are not ours to remove,
  # whatever their names.
  [[ ${#files[@]} -gt 0 ]] ||
    die "$prefix holds no record of a Z38 install (desktop/installed.txt, desktop/files.txt or z38-kept.txt): nothing removed. Is --prefix the folder Z38 was installed into?"
  local kept=() found=() purged=()
  for file in "${user_files[@]}"; do
    [[ -e $prefix/$file || -L $prefix/$file ]] && found+=("$file")
  done

  running=$(running_programs)
  [[ -z $running ]] || die "still running from $prefix, close first: ${running//$'\n'/, }"

  for file in "${found[@]}"; do
    if ((purge)); then purged+=("$file"); else kept+=("$file"); fi
  done
  # The user's files kept: install.sh and a note stay with them, so that a
  # purge later, from here or from any install.sh, finds them ours.
  local keep_script=()
  if [[ ${#kept[@]} -gt 0 && -f $prefix/install.sh ]]; then
    keep_script=("$prefix/install.sh")
    write_record "$kept_note" "${keep_script[@]}"
  fi
  for file in "${files[@]}"; do
    [[ $file == "$kept_note" && ${#kept[@]} -gt 0 ]] && continue
    contains "$file" "${keep_script[@]}" || rm -f -- "$file"
  done
  for file in "${files[@]}"; do own_folders_below "${file%/*}" "$prefix"; done
  for file in "${purged[@]}"; do rm -f -- "$prefix/$file"; done
  # Folders the install made or filled, deepest first, where now empty.
  local folders=()
  mapfile -t folders < <(printf '%s\n' "${placed_folders[@]}" | awk 'NF { print length($0) "\t" $0 }' |
                         sort -t$'\t' -k1,1nr | cut -f2-)
  rmdir --ignore-fail-on-non-empty -- "${folders[@]}" 2>/dev/null || true
  # Purging what an earlier uninstall kept: also the empty folders in the
  # home that led to it.
  local folder=$prefix
  if [[ $record == "$kept_note" ]] && ((purge)); then
    while [[ $folder == "$HOME"/* ]] && { [[ ! -e $folder ]] || rmdir -- "$folder" 2>/dev/null; }; do
      folder=${folder%/*}
    done
  fi

  if [[ $record == "$kept_note" ]]; then
    [[ ${#purged[@]} -eq 0 ]] || echo "Removed from $prefix: ${purged[*]}."
  else
    echo "Removed Z38 from $prefix and from the menu."
    [[ ${#purged[@]} -eq 0 ]] || echo "Removed from $prefix: ${purged[*]}."
  fi
  if [[ ${#kept[@]} -gt 0 ]]; then
    echo "Kept in $prefix: ${kept[*]}."
    echo "Remove them with: $prefix/install.sh --uninstall --purge"
  elif [[ -d $prefix && -n $(ls -A -- "$prefix") ]]; then
    echo "Left in $prefix, not installed by Z38: $(ls -A -- "$prefix" | tr '\n' ' ')"
  fi
}

if ((uninstall)); then
  uninstall_all
else
  install_all
fi
