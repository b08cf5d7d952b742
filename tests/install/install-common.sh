# Shared by the installation tests (sourced, not run). Set `source_dir` and
# `build_dir` first. Gives the end-to-end helpers (scratch folder, clean-up,
# polling, scale-sim, Z38's window), a scratch home, and checks of an
# installed folder, its desktop entries and its command-line capture.

bin=$build_dir/bin
source "$source_dir/tests/e2e/z38-common.sh"

# Programs started from desktop entries: their launcher leaves no child of
# ours, so they are found by their windows and ended by pid at exit.
launched_pids=()
trap 'for pid in "${launched_pids[@]}"; do kill "$pid" 2>/dev/null || true; done; cleanup' EXIT

# A home of its own, with the XDG defaults, nothing in it yet.
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_DATA_HOME XDG_CONFIG_HOME LD_LIBRARY_PATH
cd "$work"

# Every folder and file below the home, with its kind.
home_listing() { (cd "$HOME" && find . -printf '%y %p\n' | LC_ALL=C sort); }
expect_home_as_before() {  # $1 = an earlier home_listing
  local now
  now=$(home_listing)
  [[ $now == "$1" ]] || fail "left behind in the home:"$'\n'"$(diff <(echo "$1") <(echo "$now") || true)"
}

# What a folder must hold after an install: the programs and libraries of
# bin/ (whatever else bin/ may hold now: settings or weights of a run), the
# script, the front page with its picture and the counter's set-up page, the
# entries, the icons in every size and the folder's list.
icon_sizes=(16 24 32 48 64 128 256)
expected_folder_files() {
  local file name size
  for file in "$bin"/*; do
    [[ -f $file ]] && head -c4 "$file" | grep -q $'^\x7fELF' && basename "$file"
  done
  echo install.sh
  echo README.md
  echo docs/z38.png
  echo docs/counter-setup.md
  echo docs/bridge.md
  echo desktop/files.txt
  for name in z38 z38-leitor z38-amostra z38-bridge; do
    echo "desktop/applications/$name.desktop"
    echo "desktop/icons/hicolor/scalable/apps/$name.svg"
    for size in "${icon_sizes[@]}"; do echo "desktop/icons/hicolor/${size}x$size/apps/$name.png"; done
  done
}

# Folder $1 holds exactly the shipped files (and the user's files named
# after it); the programs run from it with their libraries found beside them.
check_folder() {
  local folder=$1 file; shift
  local listing expected
  listing=$(cd "$folder" && find . -type f ! -name installed.txt | sed 's|^\./||' | LC_ALL=C sort)
  expected=$( { expected_folder_files; [[ $# -eq 0 ]] || printf "%s\n" "$@"; } | LC_ALL=C sort)
  [[ $listing == "$expected" ]] ||
    fail "$folder does not hold what ships:"$'\n'"$(diff <(echo "$expected") <(echo "$listing") || true)"
  for file in Z38 Leitor Amostra libz38.so libz38-window.so scale-sim scale-probe; do
    [[ -f $folder/$file ]] || fail "$file is not in $folder"
  done
  for file in Z38 Leitor Amostra scale-sim scale-probe install.sh; do
    [[ -x $folder/$file ]] || fail "$folder/$file is not executable"
  done
  # The sanitizer build gives Amostra the old-style RPATH instead, which glibc
  # still searches when the sanitizer's runtime makes the dlopen call.
  local dynamic search_path
  for file in Z38 Leitor Amostra libz38-window.so; do
    dynamic=$(readelf -d "$folder/$file")
    search_path=RUNPATH
    [[ $file == Amostra ]] && grep -q 'NEEDED.*libasan' <<<"$dynamic" && search_path=RPATH
    grep -q "$search_path.*\[\\\$ORIGIN\]" <<<"$dynamic" || fail "$file lacks $search_path \$ORIGIN"
  done
  local deps line
  for file in $(expected_folder_files | grep -v /); do
    [[ $file == install.sh || $file == README.md ]] && continue
    deps=$(ldd "$folder/$file") || fail "ldd $file failed"
    ! grep -q 'not found' <<<"$deps" || fail "$file misses a library: $(grep 'not found' <<<"$deps")"
    while read -r line; do
      [[ $line == *"=> $folder/"* ]] || fail "$file takes a driver from elsewhere: $line"
    done < <(grep libz38 <<<"$deps" || true)
  done
}

# The desktop entries of folder $1 in data folder $2 (and the autostart entry
# in config folder $3 when given): valid, with the folder's absolute paths,
# and the icons in the hicolor theme.
check_entries() {
  local folder=$1 data=$2 config=${3:-} name program output
  for name in z38:Z38 z38-leitor:Leitor z38-amostra:Amostra z38-bridge:scale-bridge; do
    program=${name#*:}; name=${name%%:*}
    local entry=$data/applications/$name.desktop
    [[ -f $entry ]] || fail "no menu entry $entry"
    output=$(desktop-file-validate "$entry" 2>&1) || fail "$entry is not valid: $output"
    [[ -z $output ]] || fail "desktop-file-validate on $entry: $output"
    check_entry_paths "$entry" "$folder" "$program"
    [[ -f $data/icons/hicolor/scalable/apps/$name.svg ]] || fail "no scalable icon $name"
    [[ -f $data/icons/hicolor/48x48/apps/$name.png ]] || fail "no 48x48 icon $name"
    [[ $(identify -format '%wx%h' "$data/icons/hicolor/48x48/apps/$name.png") == 48x48 ]] ||
      fail "the 48x48 icon $name is not 48x48"
  done
  if [[ -n $config ]]; then
    check_autostart_entry "$config/autostart/z38.desktop" "$folder" Z38
  fi
}

# The autostart entry $1: valid, starting program $3 in folder $2.
check_autostart_entry() {
  local output
  [[ -f $1 ]] || fail "no autostart entry $1"
  output=$(desktop-file-validate "$1" 2>&1) || fail "$1 is not valid: $output"
  [[ -z $output ]] || fail "desktop-file-validate on $1: $output"
  check_entry_paths "$1" "$2" "$3"
}

# The Exec, TryExec and Path keys of entry $1, read back as a launcher reads
# them (string escapes, then the Exec quoting), name program $3 in folder $2.
check_entry_paths() {
  local exec try path
  exec=$(entry_key "$1" Exec) try=$(entry_key "$1" TryExec) path=$(entry_key "$1" Path)
  [[ $(unescape_string "$try") == "$2/$3" ]] || fail "TryExec in $1 is $try"
  [[ $(unescape_string "$path") == "$2" ]] || fail "Path in $1 is $path"
  [[ $(exec_program "$(unescape_string "$exec")") == "$2/$3" ]] || fail "Exec in $1 is $exec"
}
entry_key() { sed -n "s/^$2=//p" "$1"; }
unescape_string() {  # the escapes of a value of type string
  local s=$1 out="" c
  while [[ -n $s ]]; do
    c=${s:0:1}; s=${s:1}
    if [[ $c == \\ ]]; then
      c=${s:0:1}; s=${s:1}
      case "$c" in s) c=' ' ;; n) c=$'\n' ;; t) c=$'\t' ;; r) c=$'\r' ;; esac
    fi
    out+=$c
  done
  printf '%s' "$out"
}
exec_program() {  # the first argument of an Exec value: quotes undone, %% halved
  local s=$1 out="" c
  if [[ ${s:0:1} == '"' ]]; then
    s=${s:1}
    while [[ -n $s ]]; do
      c=${s:0:1}; s=${s:1}
      [[ $c == '"' ]] && break
      [[ $c == \\ ]] && { c=${s:0:1}; s=${s:1}; }
      out+=$c
    done
  else
    out=${s%% *}
  fi
  printf '%s' "${out//%%/%}"
}

# The installed Z38's command-line capture from folder $1, started from
# elsewhere: COM1 on scale-sim, the weight into the program's own folder.
check_cli_capture() {
  local folder=$1 weight=$2
  rm -f "$folder/OK.TXT"
  (cd "$work" && Z38_COM1="$work/scale" "$folder/Z38" 1 0 0 2 0) || fail "the command-line capture failed"
  [[ -f $folder/OK.TXT ]] || fail "no OK.TXT in $folder after the command-line capture"
  [[ $(head -c5 "$folder/PESO.TXT") == "$weight" ]] || fail "PESO.TXT holds $(cat "$folder/PESO.TXT")"
}

# Runs desktop entry $1 as a desktop's menu does. There is no session bus:
# neither the launcher nor the programs may start one.
launch_entry() {
  DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus \
  gio launch "$1" > "$work/launch.out" 2>&1 || fail "gio launch $1: $(cat "$work/launch.out")"
}

# The pid of the first visible window whose name matches $1, once it shows.
window_pid() {
  local window
  within 30 bash -c "xdotool search --onlyvisible --name '$1' >/dev/null 2>&1" || return 1
  window=$(xdotool search --onlyvisible --name "$1" | head -n1)
  xdotool getwindowpid "$window"
}

# Process $1 runs program $3 of folder $2, started in that folder.
runs_from_folder() {
  [[ $(readlink "/proc/$1/exe") == "$2/$3" ]] || fail "$3 runs from $(readlink "/proc/$1/exe")"
  [[ $(readlink "/proc/$1/cwd") == "$2" ]] || fail "$3 was started in $(readlink "/proc/$1/cwd")"
}
