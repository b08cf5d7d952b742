# The simulated scale for scripts (sourced, not run):
#
#   start_scale_sim SCALE_SIM FOLDER [ARG]...
#
# starts SCALE_SIM --link FOLDER/scale ARG... and waits until it says ready
# (10 s at most; else it says why on standard error and returns 1). Its
# standard input is the FIFO FOLDER/sim.in, whose writing end the script
# holds on descriptor 3: commands go there ("echo 'weight 01250' >&3"), and
# the simulator ends when the script closes it or ends. Its answers go to
# FOLDER/sim.out. Sets sim_pid.
start_scale_sim() {
  local program=$1 folder=$2
  shift 2
  mkfifo "$folder/sim.in"
  "$program" --link "$folder/scale" "$@" < "$folder/sim.in" > "$folder/sim.out" &
  sim_pid=$!
  exec 3> "$folder/sim.in"
  local deadline=$((SECONDS + 10))
  until grep -qx ready "$folder/sim.out" 2>/dev/null; do
    if ! kill -0 "$sim_pid" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "scale-sim did not start: $(cat "$folder/sim.out" 2>/dev/null)" >&2
      return 1
    fi
    sleep 0.05
  done
}
