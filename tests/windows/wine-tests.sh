#!/bin/bash
# The Windows build under Wine against scale-sim, both widths:
#
#   tests/windows/wine-tests.sh SCALE_SIM WORK BUILD...
#
# Each BUILD folder (build-windows/win32, build-windows/win64) holds Z38.dll,
# Z38.exe, scale-probe.exe and the test programs of tests/windows. WORK
# holds a private Wine prefix, made once, whose COM1 is WORK/sim/scale, the
# link scale-sim makes to its pseudo-terminal; console programs need no X
# server (the prefix uses Wine's null display driver, which still has
# windows, message boxes and a clipboard). Prints one line per check and
# ends with status 1 when any failed.
set -uo pipefail
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$repo_root/scripts/scale-sim.sh"

scale_sim=$1 work=$2
shift 2
builds=("$@")
mkdir -p "$work"
work="$(cd "$work" && pwd)"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    echo "ok - $1"
  else
    echo "not ok - $1"
    echo "    expected: $2"
    echo "    actual:   $3"
    failures=$((failures + 1))
  fi
}

# The prefix, once: Wine's files, the null display driver, COM1 mapped.
make_prefix() {
  [[ -f "$WINEPREFIX/.z38-ready" ]] && return 0
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; return 1; }
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
    wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$work/sim/scale" /f >/dev/null 2>&1 ||
    { echo "cannot set up the Wine prefix" >&2; return 1; }
  wineserver -w
  touch "$WINEPREFIX/.z38-ready"
}

# --- the simulated scale on COM1 ---------------------------------------------
sim_start() {
  sim_stop
  rm -rf "$work/sim" && mkdir -p "$work/sim"
  start_scale_sim "$scale_sim" "$work/sim" "$@" || exit 1
}
sim_stop() {
  if [[ -n "${sim_pid:-}" ]]; then
    exec 3>&-
    wait "$sim_pid" 2>/dev/null
    sim_pid=
  fi
}
sim() {  # sim COMMAND: one command, answered before the next step
  local before
  before=$(wc -l < "$work/sim/sim.out")
  echo "$*" >&3
  wait_lines "$work/sim/sim.out" $((before + 1)) "$sim_pid"
}

# Waits until FILE has N lines (or PID ended, or a minute passed).
wait_lines() {
  local file=$1 count=$2 pid=$3 deadline=$((SECONDS + 60))
  while (($(wc -l < "$file") < count)); do
    kill -0 "$pid" 2>/dev/null || return 1
    ((SECONDS < deadline)) || return 1
    sleep 0.02
  done
}

# --- a driver client: one process of driver-client.exe, fed line by line -------
# How many answer lines were taken is kept in a file: answers are taken in
# command substitutions, whose variables do not outlive them.
declare -A client_fd client_pid
client_start() {  # client_start NAME FOLDER [VARIABLE=VALUE...]
  local name=$1 folder=$2 fd
  shift 2
  rm -f "$work/$name.in" && mkfifo "$work/$name.in"
  : > "$work/$name.out"
  (cd "$folder" && exec env "$@" wine driver-client.exe < "$work/$name.in" > "$work/$name.out" 2> "$work/$name.err") &
  client_pid[$name]=$!
  exec {fd}> "$work/$name.in"
  client_fd[$name]=$fd
  echo 0 > "$work/$name.seen"
  client_next "$name" > /dev/null
}
client_next() {  # the client's next answer line
  local name=$1 seen
  seen=$(($(< "$work/$name.seen") + 1))
  echo "$seen" > "$work/$name.seen"
  wait_lines "$work/$name.out" "$seen" "${client_pid[$name]}"
  sed -n "${seen}p" "$work/$name.out" | tr -d '\r'
}
ask() {  # ask NAME COMMAND: the answer to one command
  echo "$2" >&"${client_fd[$1]}"
  client_next "$1"
}
client_stop() {
  echo quit >&"${client_fd[$1]}"
  exec {client_fd[$1]}>&-
  wait "${client_pid[$1]}" 2>/dev/null
}

# --- the checks ----------------------------------------------------------------

check_exports() {
  local build=$1 width=$2 objdump
  objdump=$( [[ $width == win32 ]] && echo i686-w64-mingw32-objdump || echo x86_64-w64-mingw32-objdump )
  local exported imported
  exported=$("$objdump" -p "$build/Z38.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
             sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  check "$width: Z38.dll exports exactly the three plain names" "AbrePorta FechaPorta PegaPeso " "$exported"
  imported=$("$objdump" -p "$build/Z38.exe" | sed -n '/DLL Name: Z38.dll/,/^$/p' |
             awk 'NR > 2 && NF >= 3 { print $3 }' | sort | tr '\n' ' ')
  check "$width: Z38.exe binds the three names of Z38.dll" "AbrePorta FechaPorta PegaPeso " "$imported"
}

windows_path() { winepath -w "$1" 2>/dev/null; }

check_driver() {
  local folder=$1 width=$2 pesos="$1/pesos"
  mkdir -p "$pesos"
  local pesos_w
  pesos_w=$(windows_path "$pesos")
  sim_start --weight 01250
  client_start c "$folder"
  check "$width: open COM1, 9600 8N1" "open 1" "$(ask c 'open 1 2 1 0')"
  check "$width: a reading into a folder" "read 1 01250" "$(ask c "read 0 $pesos_w")"
  check "$width: PESO.TXT holds the weight and CR LF" "01250" "$(tr -d '\r' < "$pesos/PESO.TXT")"
  check "$width: OK.TXT beside it, empty" "0" "$(stat -c %s "$pesos/OK.TXT" 2>&1)"
  check "$width: nothing staged left in the folder" "OK.TXT PESO.TXT " "$(ls -A "$pesos" | tr '\n' ' ')"
  sim weight 00500
  check "$width: a new weight" "read 1 00500" "$(ask c "read 0 $pesos_w")"
  check "$width: PESO.TXT replaced whole" "00500" "$(tr -d '\r' < "$pesos/PESO.TXT")"
  check_weight_at_rest "$pesos" "$width"
  ask c 'set-clipboard antes' > /dev/null
  check "$width: a reading onto the clipboard" "read 1 00500" "$(ask c 'read 1 ')"
  check "$width: the clipboard holds the weight" "clipboard 00500" "$(ask c clipboard)"
  sim status motion
  check "$width: a scale in motion is a failure" "read 0" "$(ask c "read 0 $pesos_w")"
  check "$width: ... which leaves PESO.TXT as it was" "00500" "$(tr -d '\r' < "$pesos/PESO.TXT")"
  sim status ok
  check "$width: an unknown delivery mode" "read 0" "$(ask c 'read 2 ')"
  check "$width: no weight buffer" "read 0" "$(ask c 'read-nobuffer 0')"
  check "$width: a missing folder" "read 0" "$(ask c 'read 0 C:\nao\existe')"
  # What writers killed part-way left is swept; a living writer's file stays.
  local living
  living=$(ask c pid)
  touch "$pesos/.PESO.TXT.0000FFFF0001" "$pesos/.OK.TXT.0000FFFF0002" "$pesos/.PESO.TXT.sem-dono" \
        "$pesos/.PESO.TXT.${living#pid }0003"
  check "$width: readings go on" "read 1 00500" "$(ask c "read 0 $pesos_w")"
  check "$width: leftovers of dead writers swept, a living writer's kept" \
    ".PESO.TXT.${living#pid }0003 OK.TXT PESO.TXT " "$(ls -A "$pesos" | tr '\n' ' ')"
  rm -f "$pesos/.PESO.TXT.${living#pid }0003"
  check "$width: close" "close 1" "$(ask c close)"
  check "$width: a reading with the port closed" "read 0" "$(ask c "read 0 $pesos_w")"
  check "$width: a second close" "close 0" "$(ask c close)"
  local bad
  for bad in '1 3 1 0' '1 -1 1 0' '1 2 2 0' '1 2 1 4' '0 2 1 0' '-1 2 1 0' '9 2 1 0'; do
    check "$width: open $bad is refused" "open 0" "$(ask c "open $bad")"
  done
  check "$width: then a good open" "open 1" "$(ask c 'open 1 0 0 2')"
  check "$width: 2400 7E1 reads" "read 1 00500" "$(ask c "read 0 $pesos_w")"
  client_stop c
  check "$width: the reasons are in Z38.LOG beside the driver" "yes" \
    "$(grep -q 'COM1 .*: the scale answered: scale not stable' "$folder/Z38.LOG" && echo yes || echo no)"
  check "$width: ... and the recoveries, in the Linux driver's words" "yes" \
    "$(grep -q 'COM1 .*: readings succeed again' "$folder/Z38.LOG" &&
       grep -q "delivery: weights reach folder '.*' again" "$folder/Z38.LOG" && echo yes || echo no)"
}

# A weight at rest is not written again: the same weight keeps PESO.TXT, the
# same file (its index), and only moves its last write time; an untaken flag
# is touched. A new weight replaces the file. (Runs in check_driver's client,
# its port open on a scale weighing 00500.)
check_weight_at_rest() {
  local pesos=$1 width=$2 pesos_w before after flag_before
  pesos_w=$(windows_path "$pesos")
  before=$(ask c "file $pesos_w\\PESO.TXT")
  flag_before=$(stat -c %i "$pesos/OK.TXT")
  check "$width: PESO.TXT's index and time can be read" "yes" "$([[ $before != "file -" ]] && echo yes || echo no)"
  check "$width: the same weight again" "read 1 00500" "$(ask c "read 0 $pesos_w")"
  after=$(ask c "file $pesos_w\\PESO.TXT")
  check "$width: ... keeps PESO.TXT, the same file" "${before% *}" "${after% *}"
  check "$width: ... and moves its last write time" "yes" \
    "$([[ $after != "file -" && ${after##* } != "${before##* }" ]] && echo yes || echo no)"
  check "$width: ... and touches the untaken flag, the same file" "$flag_before" "$(stat -c %i "$pesos/OK.TXT")"
  check "$width: ... PESO.TXT still holds it" "00500" "$(tr -d '\r' < "$pesos/PESO.TXT")"
  sim weight 00501
  check "$width: a changed weight" "read 1 00501" "$(ask c "read 0 $pesos_w")"
  after=$(ask c "file $pesos_w\\PESO.TXT")
  check "$width: ... replaces PESO.TXT by a new file" "yes" \
    "$([[ $after != "file -" && ${after% *} != "${before% *}" ]] && echo yes || echo no)"
  check "$width: ... holding the new weight" "00501" "$(tr -d '\r' < "$pesos/PESO.TXT")"
  sim weight 00500
  ask c "read 0 $pesos_w" > /dev/null
}

# A reply that comes after its reading gave up is never taken for the next
# reading's: the late 11111 arrives while the second request waits.
check_late_reply() {
  local folder=$1 width=$2
  sim_start --weight 11111
  client_start late "$folder" Z38_TIMEOUT_MS=1000
  check "$width: open for the late reply" "open 1" "$(ask late 'open 1 2 1 0')"
  sim delay 1500
  check "$width: a reply later than the time-out fails" "read 0" "$(ask late 'read 1 ')"
  sim weight 22222
  sim delay 700
  check "$width: the late reply is never delivered" "read 1 22222" "$(ask late 'read 1 ')"
  check "$width: ... nor put on the clipboard" "clipboard 22222" "$(ask late clipboard)"
  client_stop late

  # The same when the program that asked is killed before the reply comes:
  # the next program to open the port lets it pass.
  sim weight 33333
  sim delay 1500
  client_start killed "$folder" Z38_TIMEOUT_MS=1000
  check "$width: open, to be killed" "open 1" "$(ask killed 'open 1 2 1 0')"
  check "$width: its reading fails" "read 0" "$(ask killed 'read 1 ')"
  kill -KILL "${client_pid[killed]}"
  wait "${client_pid[killed]}" 2>/dev/null
  exec {client_fd[killed]}>&-
  sim weight 44444
  sim delay 700
  client_start next "$folder" Z38_TIMEOUT_MS=1000
  check "$width: the next program opens" "open 1" "$(ask next 'open 1 2 1 0')"
  check "$width: a killed program's late reply is never delivered" "read 1 44444" "$(ask next 'read 1 ')"
  client_stop next
}

# While one program reads, a second open of the port is refused and the
# first reads on undisturbed.
check_second_opener() {
  local folder=$1 width=$2
  sim_start --weight 03030
  client_start owner "$folder"
  client_start other "$folder"
  check "$width: the owner opens COM1" "open 1" "$(ask owner 'open 1 2 1 0')"
  check "$width: the owner reads" "read 1 03030" "$(ask owner 'read 1 ')"
  check "$width: a second opener is refused" "open 0" "$(ask other 'open 1 2 1 0')"
  check "$width: the owner reads on" "read 1 03030" "$(ask owner 'read 1 ')"
  check "$width: the refused one cannot read" "read 0" "$(ask other 'read 1 ')"
  check "$width: the owner closes" "close 1" "$(ask owner close)"
  check "$width: then the other may open" "open 1" "$(ask other 'open 1 2 1 0')"
  client_stop owner
  client_stop other
}

# Z38.exe with exact command lines (split by Z38 itself); message boxes are
# answered by box-watch, which prints them.
z38() {  # z38 FOLDER COMMAND-LINE
  (cd "$1" && wine box-watch.exe "$2" | tr -d '\r' | tr '\n' '~')
}

# The command-line cases every system shares (tests/z38/cli/command-line-cases.txt),
# each from clean folders: PESO.TXT and OK.TXT where the table says, and
# nowhere else.
shared_cases="$repo_root/tests/z38/cli/command-line-cases.txt"
check_z38_table() {
  local folder=$1 width=$2 pesos="$1/pesos dir" pesos_w name arguments status report weight expected shown
  sim_start --weight 04040 --baud 9600
  rm -rf "$pesos" && mkdir -p "$pesos"
  pesos_w=$(windows_path "$pesos")
  while IFS='|' read -r name arguments status report weight; do
    name=$(xargs <<< "$name") status=$(xargs <<< "$status") weight=$(xargs <<< "$weight")
    arguments=$(sed 's/^ *//; s/ *$//' <<< "$arguments") report=$(sed 's/^ *//; s/ *$//' <<< "$report")
    rm -f "$pesos"/* "$folder/PESO.TXT" "$folder/OK.TXT"
    expected="exit $status~"
    [[ $report == - ]] || expected="box Application Error|Exception EConvertError in module Z38.exe at ...\\n$report~$expected"
    shown=$(z38 "$folder" "Z38.exe ${arguments//\{pesos\}/$pesos_w}" < /dev/null)
    check "$width: $name" "$expected" "$(sed 's/ at [0-9A-F]\{8\}\./ at .../' <<< "$shown")"
    check "$width: $name: the weight in $weight" "$weight" "$(weight_in "$folder" "$pesos")"
  done < <(grep -v '^\s*\(#\|$\)' "$shared_cases")
}

# Where a run's weight is: "pesos" or "program" (PESO.TXT with the weight and
# OK.TXT there, and nothing in the other), "none", or what was found.
weight_in() {
  local program=$1 pesos=$2
  local in_program in_pesos
  in_program=$(ls -A "$program" | grep -x 'PESO.TXT\|OK.TXT' | tr '\n' ' ')
  in_pesos=$(ls -A "$pesos" | tr '\n' ' ')
  if [[ -z $in_program && -z $in_pesos ]]; then
    echo none
  elif [[ -z $in_program && $in_pesos == "OK.TXT PESO.TXT " && $(tr -d '\r' < "$pesos/PESO.TXT") == 04040 ]]; then
    echo pesos
  elif [[ -z $in_pesos && $in_program == "OK.TXT PESO.TXT " && $(tr -d '\r' < "$program/PESO.TXT") == 04040 ]]; then
    echo program
  else
    echo "program: $in_program; pesos: $in_pesos"
  fi
}

# What only Windows has: its quoting of a folder that ends in a backslash, the
# clipboard read back through the Win32 clipboard, the box without arguments.
check_z38_exe() {
  local folder=$1 width=$2 c_pesos="$WINEPREFIX/drive_c/pesos" spaced="$1/com espaço"
  rm -rf "$c_pesos" "$spaced" && mkdir -p "$c_pesos" "$spaced"
  sim_start --weight 04040 --baud 9600
  check "$width: Z38 1 2 1 0 0 C:\\pesos" "exit 0~" "$(z38 "$folder" 'Z38.exe 1 2 1 0 0 C:\pesos')"
  check "$width: ... PESO.TXT in C:\\pesos" "04040" "$(tr -d '\r' < "$c_pesos/PESO.TXT")"
  check "$width: ... and OK.TXT" "yes" "$([[ -f $c_pesos/OK.TXT ]] && echo yes || echo no)"
  check "$width: Z38 at the wrong speed" "exit 0~" "$(z38 "$folder" 'Z38.exe 1 0 1 0 0 C:\pesos')"
  check "$width: ... leaves the old weight in PESO.TXT" "04040" "$(tr -d '\r' < "$c_pesos/PESO.TXT")"
  local spaced_w
  spaced_w=$(windows_path "$spaced")
  check "$width: a quoted folder ending in a backslash" "exit 0~" \
    "$(z38 "$folder" "\"$folder_exe\" 1 2 1 0 0 \"${spaced_w%\\}\\\" extra")"
  check "$width: ... PESO.TXT there" "04040" "$(tr -d '\r' < "$spaced/PESO.TXT" 2>&1)"
  sim weight 05050
  check "$width: Z38 9 2 1 0 1 with COM9 missing ends silently" "exit 0~" "$(z38 "$folder" 'Z38.exe 9 2 1 0 1')"
  check "$width: Z38 1 2 1 0 1 to the clipboard" "exit 0~" "$(z38 "$folder" 'Z38.exe 1 2 1 0 1')"
  client_start clip "$folder"
  check "$width: ... the clipboard holds the weight" "clipboard 05050" "$(ask clip clipboard)"
  client_stop clip
  local shown
  shown=$(z38 "$folder" 'Z38.exe')
  check "$width: without arguments a box says this build has no window" "box Z38|Esta vers" "${shown:0:17}"
  check "$width: ... and Z38 ends with 1" "exit 1~" "${shown#*~}"
  shown=$(z38 "$folder" 'Z38.exe ""')
  check "$width: a lone pair of quotes is no argument" "box Z38|Esta vers" "${shown:0:17}"
}

# A failed reading leaves nothing of an earlier one saying a weight is ready:
# an untaken OK.TXT goes (PESO.TXT stays, and a directory by that name is no
# flag), our weight leaves the clipboard, and what the user copied since stays.
check_withdrawal() {
  local folder=$1 width=$2 pesos="$1/retirada" pesos_w
  rm -rf "$pesos" && mkdir -p "$pesos"
  pesos_w=$(windows_path "$pesos")
  sim_start --weight 07070
  client_start w "$folder"
  check "$width: open for the withdrawals" "open 1" "$(ask w 'open 1 2 1 0')"
  ask w "read 0 $pesos_w" > /dev/null
  sim silent on
  check "$width: a reading with no reply fails" "read 0" "$(ask w "read 0 $pesos_w")"
  check "$width: ... and takes the untaken OK.TXT away, PESO.TXT kept" "PESO.TXT " "$(ls -A "$pesos" | tr '\n' ' ')"
  check "$width: ... PESO.TXT still the earlier weight" "07070" "$(tr -d '\r' < "$pesos/PESO.TXT")"
  sim silent off
  ask w "read 0 $pesos_w" > /dev/null
  sim status motion
  check "$width: a status reply fails" "read 0" "$(ask w "read 0 $pesos_w")"
  check "$width: ... and takes OK.TXT away" "PESO.TXT " "$(ls -A "$pesos" | tr '\n' ' ')"
  sim status ok
  ask w "read 0 $pesos_w" > /dev/null
  check "$width: close before the closed-port reading" "close 1" "$(ask w close)"
  check "$width: a reading with no port open fails" "read 0" "$(ask w "read 0 $pesos_w")"
  check "$width: ... and takes OK.TXT away" "PESO.TXT " "$(ls -A "$pesos" | tr '\n' ' ')"
  mkdir "$pesos/OK.TXT"
  check "$width: a directory named OK.TXT" "read 0" "$(ask w "read 0 $pesos_w")"
  check "$width: ... is no flag and stays" "yes" "$([[ -d $pesos/OK.TXT ]] && echo yes || echo no)"
  rmdir "$pesos/OK.TXT"
  check "$width: reopen for the clipboard" "open 1" "$(ask w 'open 1 2 1 0')"
  check "$width: a weight onto the clipboard" "read 1 07070" "$(ask w 'read 1 ')"
  sim silent on
  check "$width: a failed reading in clipboard mode" "read 0" "$(ask w 'read 1 ')"
  check "$width: ... takes our weight off the clipboard" "clipboard -" "$(ask w clipboard)"
  sim silent off
  check "$width: a weight onto the clipboard again" "read 1 07070" "$(ask w 'read 1 ')"
  ask w 'set-clipboard copiado' > /dev/null
  sim status motion
  check "$width: a failed reading after the user copied" "read 0" "$(ask w 'read 1 ')"
  check "$width: ... leaves the user's text" "clipboard copiado" "$(ask w clipboard)"
  sim status ok
  client_stop w
  # Z38.exe: an open that fails after a run into the same folder.
  check "$width: Z38 into a folder" "exit 0~" "$(z38 "$folder" "Z38.exe 1 2 1 0 0 $pesos_w")"
  check "$width: ... raises OK.TXT" "yes" "$([[ -f $pesos/OK.TXT ]] && echo yes || echo no)"
  check "$width: Z38 with COM9 missing into that folder" "exit 0~" "$(z38 "$folder" "Z38.exe 9 2 1 0 0 $pesos_w")"
  check "$width: ... leaves no OK.TXT" "PESO.TXT " "$(ls -A "$pesos" | tr '\n' ' ')"
}

check_scale_probe() {
  local folder=$1 width=$2 output
  sim_start --weight 06060 --baud 4800
  output=$(cd "$folder" && wine scale-probe.exe COM1 | tr -d '\r')
  check "$width: scale-probe finds the scale on COM1 at 4800 baud" "yes" \
    "$(grep -q 'a scale answered at 4800 baud, 7 data bits, no parity: "06060"' <<< "$output" && echo yes || echo no)"
  check "$width: ... and says what to choose in Z38" "yes" \
    "$(grep -q 'in Z38: 4800, 7, Nenhuma' <<< "$output" && echo yes || echo no)"
  output=$(cd "$folder" && wine scale-probe.exe COM7 | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
  check "$width: scale-probe on a missing port" "exit 1" "$(tail -1 <<< "$output")"
  output=$(cd "$folder" && wine scale-probe.exe COM0 2>&1 | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
  check "$width: scale-probe refuses a bad port name" "exit 2" "$(tail -1 <<< "$output")"
  # --map: the scale found on COM1 written into ports.conf beside the program
  # as COM2, which Z38.dll then reads.
  rm -f "$folder/ports.conf"
  output=$(cd "$folder" && wine scale-probe.exe --map COM2 COM1 | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
  check "$width: scale-probe --map COM2 COM1 maps the scale found" "exit 0" "$(tail -1 <<< "$output")"
  check "$width: ... into ports.conf beside it" 'COM2=\\.\COM1' "$(tr -d '\r' < "$folder/ports.conf" 2>&1)"
  client_start mapped "$folder"
  check "$width: ... where the driver finds it: COM2 at 4800 8N1 opens the scale" "open 1" "$(ask mapped 'open 2 1 1 0')"
  check "$width: ... and reads its weight" "read 1 06060" "$(ask mapped 'read 1 ')"
  client_stop mapped
  output=$(cd "$folder" && wine scale-probe.exe --map COM3 COM7 | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
  check "$width: scale-probe --map with no scale found" "exit 1" "$(tail -1 <<< "$output")"
  check "$width: ... leaves ports.conf as it was" 'COM2=\\.\COM1' "$(tr -d '\r' < "$folder/ports.conf" 2>&1)"
  rm -f "$folder/ports.conf"
}

# The folder every user shares for the ports' exchange records: its
# permissions as Windows would apply them (Wine itself keeps none).
check_shared_folder() {
  local folder=$1 width=$2 output
  rm -rf "$folder/compartilhada"
  output=$(cd "$folder" && wine shared-folder-check.exe "$(windows_path "$folder")\\compartilhada" | tr -d '\r')
  check "$width: the record folder lets every user use each record, and no one shut the others out" "0 problems" \
    "$(tail -1 <<< "$output")"
  [[ "$output" == *$'\n0 problems' ]] || echo "$output" | sed 's/^/    /'
}

# Each protocol of the driver's table, named by ports.conf beside Z38.dll:
# COM5 is mapped to COM1's device with the protocol, and scale-sim speaks
# it. A line naming no known protocol leaves the port without a device.
protocol_cases=(  # PROTOCOL  WEIGHT-ON-THE-SCALE  EXPECTED-ANSWER
  "enq-stx5     01500     read 1 01500"
  "w-poll       1.500_kg  read 1 01500"
  "w-cr-status  1.500_kg  read 1 01500"
  "s-si         1.500_kg  read 1 01500"
  "stream       1.500_kg  read 1 01500"
  "enq-ack-dc1  1.500_kg  read 1 01500"
)
check_protocols() {
  local folder=$1 width=$2 protocol weight expected case pesos_w
  mkdir -p "$folder/protocolos"
  pesos_w=$(windows_path "$folder/protocolos")
  for case in "${protocol_cases[@]}"; do
    read -r protocol weight expected <<< "$case"
    sim_start --protocol "$protocol" --weight "${weight//_/ }"
    printf '# balança de teste\r\nCOM5=\\\\.\\COM1 protocol=%s\r\n' "$protocol" > "$folder/ports.conf"
    client_start p "$folder"
    check "$width: $protocol through ports.conf: open COM5" "open 1" "$(ask p 'open 5 2 1 0')"
    check "$width: $protocol through ports.conf: a weight" "$expected" "$(ask p "read 0 $pesos_w")"
    client_stop p
  done
  printf 'COM5=\\\\.\\COM1 protocol=toledo\r\n' > "$folder/ports.conf"
  client_start p "$folder"
  check "$width: a port whose line names an unknown protocol is not opened" "open 0" "$(ask p 'open 5 2 1 0')"
  client_stop p
  check "$width: ... and Z38.LOG says why" "yes" \
    "$(grep -q 'ports.conf line 1 ignored: unknown protocol' "$folder/Z38.LOG" && echo yes || echo no)"
  rm -f "$folder/ports.conf"
}

check_profile_rules() {
  local folder=$1 width=$2 output
  mkdir -p "$folder/ini"
  output=$(cd "$folder" && wine profile-compare.exe "$(windows_path "$folder/ini")\\" | tr -d '\r')
  check "$width: our INI rules read and write as the Win32 profile API" "0 disagreements" \
    "$(tail -1 <<< "$output" | sed 's/^[0-9]* shapes, //')"
  [[ "$output" == *" 0 disagreements" ]] || echo "$output" | sed 's/^/    /'
}

# The line settings as the device control block the driver sets.
check_serial_settings() {
  local folder=$1 width=$2 output
  output=$(cd "$folder" && wine serial-settings-check.exe | tr -d '\r')
  check "$width: each line of the tables as the device control block" "0 problems" "$(tail -1 <<< "$output")"
  [[ "$output" == *$'\n0 problems' ]] || echo "$output" | sed 's/^/    /'
}

make_prefix || exit 1
for build in "${builds[@]}"; do
  width=$(basename "$build")
  folder="$work/$width"
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$build"/{Z38.dll,Z38.exe,scale-probe.exe,driver-client.exe,box-watch.exe,profile-compare.exe,shared-folder-check.exe,serial-settings-check.exe} \
    "$folder/" ||
    exit 1
  folder_exe="$(windows_path "$folder")\\Z38.exe"
  check_exports "$build" "$width"
  check_driver "$folder" "$width"
  check_late_reply "$folder" "$width"
  check_second_opener "$folder" "$width"
  check_z38_table "$folder" "$width"
  check_z38_exe "$folder" "$width"
  check_withdrawal "$folder" "$width"
  check_scale_probe "$folder" "$width"
  check_protocols "$folder" "$width"
  check_profile_rules "$folder" "$width"
  check_shared_folder "$folder" "$width"
  check_serial_settings "$folder" "$width"
done
sim_stop
wineserver -k 2>/dev/null
echo "$failures failed"
((failures == 0))
