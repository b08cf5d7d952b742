#!/bin/bash
# scale-sim's own promises: "ready", "ok" for each command, an error line for
# an unknown one, the link gone after unplug and back after plug, and the
# link removed whichever way it ends (quit, end of input, SIGTERM, SIGINT).
#   scale-sim-test.sh PATH-TO-scale-sim
set -uo pipefail
sim=$1
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Waits until the simulator's output has $1 lines; prints the last.
await_lines() {
  for _ in $(seq 1 200); do
    if (($(wc -l <"$work/out") >= $1)); then tail -n1 "$work/out"; return 0; fi
    sleep 0.05
  done
  echo "<nothing>"
}

start() {
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in"
  : >"$work/out"
  "$sim" --link "$work/dev" --weight 00100 <"$work/in" >"$work/out" &
  pid=$!
  exec 3>"$work/in"
  [[ $(await_lines 1) == ready ]] || fail "no ready"
  [[ -L $work/dev && $(readlink "$work/dev") == /dev/pts/* ]] || fail "no link to a pseudo-terminal"
}

# Sends command $1 and expects answer $2 as output line $3.
expect_answer() {
  echo "$1" >&3
  local got
  got=$(await_lines "$3")
  [[ $got == "$2" ]] || fail "'$1' answered '$got', expected '$2'"
}

# Expects the simulator to end by itself with status $1 and the link gone.
expect_end() {
  local status=0
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  wait "$pid" || status=$?
  pid=
  exec 3>&-
  [[ $status == "$1" ]] || fail "$2: exit status $status, expected $1"
  [[ ! -e $work/dev && ! -L $work/dev ]] || fail "$2: link left behind"
}

start
line=1
for command in "weight 12345" "weight  1.5 " "status motion" "status negative" "status overload" "status ok" \
               "silent on" "silent off" "garbage" "delay 250" "delay 0" "flood on" "flood off" "cut"; do
  line=$((line + 1))
  expect_answer "$command" ok "$line"
done
expect_answer "unplug" ok $((++line))
[[ ! -e $work/dev && ! -L $work/dev ]] || fail "link still there after unplug"
expect_answer "plug" ok $((++line))
[[ -L $work/dev && -e $work/dev ]] || fail "no live link after plug"
expect_answer "status sideways" "error: unknown command 'status sideways'" $((++line))
expect_answer "dance" "error: unknown command 'dance'" $((++line))
expect_answer "delay -5" "error: unknown command 'delay -5'" $((++line))
expect_answer "delay soon" "error: unknown command 'delay soon'" $((++line))
expect_answer "flood sideways" "error: unknown command 'flood sideways'" $((++line))
expect_answer "status underload" "error: this protocol has no frame for 'underload'" $((++line))
expect_answer "status error" "error: this protocol has no frame for 'error'" $((++line))
expect_answer "frame 02414243444503" ok $((++line))
expect_answer "frame 0241x" "error: unknown command 'frame 0241x'" $((++line))
expect_answer "frame 024" "error: unknown command 'frame 024'" $((++line))
expect_answer "rate 50" ok $((++line))
expect_answer "rate 0" "error: unknown command 'rate 0'" $((++line))
expect_answer "quit" ok $((++line))
expect_end 0 quit

start
exec 3>&-
expect_end 0 "end of input"

for signal in TERM INT HUP; do
  start
  kill -s "$signal" "$pid"
  expect_end 0 "SIG$signal"
done

# An existing file that is not a link is never replaced.
echo keep >"$work/dev"
"$sim" --link "$work/dev" </dev/null >/dev/null 2>&1 && fail "started over a regular file"
[[ $(cat "$work/dev") == keep ]] || fail "regular file at the link path was changed"
rm -f "$work/dev"

"$sim" --weight 1 </dev/null >/dev/null 2>&1
[[ $? == 2 ]] || fail "no usage error without --link"
"$sim" --link "$work/dev" --protocol toledo </dev/null >/dev/null 2>&1
[[ $? == 2 ]] || fail "no usage error for an unknown protocol"

# --help (also among other options) answers with the usage, on standard
# output, and starts nothing.
for args in "--help" "-h" "--weight 1 --help"; do
  # shellcheck disable=SC2086 # the options are meant to split
  help=$("$sim" $args </dev/null 2>"$work/help.err")
  status=$?
  [[ $status == 0 ]] || fail "scale-sim $args ended with $status: $(cat "$work/help.err")"
  [[ $help == usage:\ scale-sim\ --link* ]] || fail "scale-sim $args did not print the usage: $help"
  [[ ! -s $work/help.err ]] || fail "scale-sim $args complained: $(cat "$work/help.err")"
done

((failures == 0)) && echo "scale-sim: all checks passed"
exit $((failures > 0))
