#!/bin/bash
# Z38's window reading a scale that speaks wire protocol PROTOCOL, set up as
# at a counter: scale-probe finds the simulated scale and maps it as COM1 in
# ports.conf beside the driver, and nothing else names the device or the
# protocol. "Abre Porta" then "Capturar" puts the weight into PESO.TXT.
#   tests/support/with-x11.sh -- tests/e2e/z38-window-protocol.sh BIN_DIR PROTOCOL
set -euo pipefail
bin=$(cd "${1:?usage: z38-window-protocol.sh BIN_DIR PROTOCOL}" && pwd)
protocol=${2:?usage: z38-window-protocol.sh BIN_DIR PROTOCOL}
source "$(dirname "${BASH_SOURCE[0]}")/z38-common.sh"
unset Z38_COM1

app="$work/app"
install_z38 "$app"
cp "$bin/scale-probe" "$app/"

# Z38's own scale sends the five characters as they are; every other
# protocol's weight arrives as grams.
sim_args=(--protocol "$protocol")
case $protocol in
  enq-stx5) sim_args+=(--weight 02345) ;;
  stream) sim_args+=(--weight "2.345 kg" --rate 20) ;;
  *) sim_args+=(--weight "2.345 kg") ;;
esac
start_scale_sim "$bin/scale-sim" "$work" "${sim_args[@]}" || fail "scale-sim did not start"

"$app/scale-probe" --map COM1 "$work/scale" > "$work/probe.out" || fail "scale-probe mapped nothing: $(cat "$work/probe.out")"
mapped="COM1=$work/scale"
[[ $protocol == enq-stx5 ]] || mapped+=" protocol=$protocol"
[[ $(cat "$app/ports.conf") == "$mapped" ]] || fail "ports.conf holds '$(cat "$app/ports.conf")', not '$mapped'"

cd "$app"
./Z38 &
z38_pid=$!
within 20 visible_window || fail "the window did not appear"

press_in_window alt+a                                      # "Abre Porta"
dismiss_message_box
[[ ! -e PESO.TXT && ! -e OK.TXT ]] || fail "a weight before any reading"

# "Capturar" comes after "Fecha Porta" in the tab order. OK.TXT says the
# weight is in place; a reading that fails leaves none.
press_in_window Tab Tab space                              # "Capturar"
within 20 test -f OK.TXT || fail "no weight after Capturar"
no_message_box || fail "a message box came up with the reading"
[[ $(cat PESO.TXT) == $'02345\r' ]] || fail "PESO.TXT holds '$(od -c PESO.TXT)'"
echo "PASS ($protocol)"
