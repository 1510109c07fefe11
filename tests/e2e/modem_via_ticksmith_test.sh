# The time service reached from ticksmith's Display menu: item m stores the data file, runs
# tksmodem from the TKS directory, takes the correction it measured as the adjusted display, and
# F4 then sets the clock by it. The simulated PC runs in real time with its DOS clock 2.5 s slow.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"

new_case pc
start_actssim pc
dir="$WORK/pc"
cp "$TKSMODEM" "$dir/tksmodem"
export TKS="$dir" TKS_SIM="$dir/tkssim.dat" TKS_COM1="$dir/modem" TKS_COM2="$dir/modem"
TMUX_WAIT=60
tmux_start
tmux_run "cd '$dir' && '$BUILD/ticksmith'"
tmux_call_time_service
expect_near "$(record pc 27 float)" 2.5 0.1 "record 27 after the call"
tmux_keys x
# Row 5 shows the correction as the pending adjustment: "2.5" seconds, to the tenth. The frame
# comes first and the display pass fills the number in after it, so wait for the number.
wait_row_matches() {  # wait_row_matches ROW REGEX WHAT
  local deadline=$((SECONDS + 10))
  until tmux_row "$1" | grep -qE "$2"; do
    ((SECONDS < deadline)) || fail "$3: $(tmux_row "$1")"
    sleep 0.05
  done
}
wait_row_matches 5 ' 2\.[456] *seconds' "the accessory's correction as the adjustment"
tmux_keys C
tmux_wait_for "F4 Adjust clock"
tmux_keys F4
wait_row_matches 5 ' 0\.0 *seconds' "the adjustment was not applied"
expect_near "$(sim_value dos_error)" 0 0.1 "DOS clock after F4"
tmux_quit_ticksmith
echo "modem via ticksmith: ok"
