# One holder of the data directory at a time: two ticksmith A started close together, ticksmith A
# beside an open interactive session, and ticksmith A beside a tksmodem call. However they meet,
# the correction is applied exactly once and nobody writes a stale copy of the records back.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"
modem_server

# run_auto NAME TAG [VAR=VALUE...]: ticksmith A for the case in the background; its output goes to
# NAME/TAG.out and its exit status to NAME/TAG.status.
run_auto() {
  local dir="$WORK/$1" tag=$2
  shift 2
  (cd "$dir" && env TKS="$dir" TKS_SIM="$dir/tkssim.dat" "$@" PATH="$BUILD:$PATH" timeout 120 "$TICKSMITH" A \
    >"$dir/$tag.out" 2>&1; echo $? >"$dir/$tag.status") &
}
wait_status() {  # wait_status NAME TAG: until the run has ended, at most 120 s
  local deadline=$((SECONDS + 120))
  until [ -s "$WORK/$1/$2.status" ]; do
    ((SECONDS < deadline)) || fail "$1: $2 did not end"
    sleep 0.1
  done
  cat "$WORK/$1/$2.status"
}

# Two runs on a PC in real time (a type-2 run takes two or three seconds of RTC waits), the second
# started while the first is still at work: it waits for the first and then applies only the drift
# since (practically nothing).
gaps=(0 0.5 1.5)
for gap in "${gaps[@]}"; do new_pc "two-$gap" 2 --time real; done
for gap in "${gaps[@]}"; do
  run_auto "two-$gap" first
  (sleep "$gap"; run_auto "two-$gap" second; wait) &
done
for gap in "${gaps[@]}"; do
  expect_eq "$(wait_status "two-$gap" first) $(wait_status "two-$gap" second)" "0 0" "two runs $gap s apart: exit statuses"
  use "two-$gap"
  expect_moved 1 "two runs $gap s apart"
done

# An interactive session holds the directory until it quits: ticksmith A gives up after its wait
# and changes nothing, a second session is turned away, and after the Quit the whole span is
# corrected.
new_pc session 2
tmux_cmd new-window -d -n session -c "$TKS" \
  "env TKS='$TKS' TKS_CLOCK=sim LC_ALL=C.UTF-8 '$TICKSMITH'; echo \$? >'$TKS/exit'; exec sleep 3600"
tmux_cmd resize-window -t session -x 80 -y 25 2>/dev/null || true
wait_text session "Press any key to continue..."
expect_eq "$(TKS_LOCK_WAIT=1 auto)" 3 "Auto beside a session: exit status"
expect_eq "$(cat "$TKS/out")" "The data directory $TKS/ is in use by another TICKSMITH program (ticksmith A, an interactive session or tksmodem).
No clock adjustment made." "Auto beside a session: message"
expect_moved 0 "Auto beside a session"
status=0
second=$(cd "$TKS" && "$TICKSMITH" 2>&1 </dev/null) || status=$?
expect_eq "$status" 3 "a second session: exit status"
expect_eq "$(echo "$second" | tail -n 1)" "Try again when it has finished." "a second session: message"
tmux_cmd send-keys -t session x
wait_text session "< SYSTEM TIME"
tmux_cmd send-keys -t session Escape
wait_text session "Esc. Quit"
tmux_cmd send-keys -t session Escape
wait_ended session 10
expect_eq "$(cat "$TKS/exit")" 0 "the session's exit status"
expect_eq "$(auto)" 0 "Auto after the session"
expect_moved 1 "Auto after the session"

# A tksmodem call holds the directory: ticksmith A waits for it and then corrects once; the
# accessory's write-back of the records it read cannot undo the booking (a second run corrects
# nothing more). And tksmodem started while ticksmith A is at work says so and touches nothing.
new_case call
start_actssim call
use call
datafile set "$TKS/tksdata.dat" 19 float 2
datafile set "$TKS/tksdata.dat" 3 float 1000
datafile set "$TKS/tksdata.dat" 4 float "$(python3 -c "print($(clock_value_of "$(sim_value dos)") - 86400)")"
rtc_before=$(sim_value rtc_error)
start_tksmodem call
wait_text call "TO EDIT MODEM SETTINGS"
run_auto call during TKS_LOCK_WAIT=60
wait_ended call 60
expect_correction call
expect_eq "$(wait_status call during)" 0 "Auto during the call: exit status"
expect_near "$(sim_value rtc_error)" "$(python3 -c "print($rtc_before + $CORRECTION)")" 1.0 "Auto during the call: RTC moved once"
run_auto call after
expect_eq "$(wait_status call after)" 0 "Auto after the call: exit status"
expect_near "$(sim_value rtc_error)" "$(python3 -c "print($rtc_before + $CORRECTION)")" 1.0 "Auto after the call: nothing more"

run_auto call busy
sleep 0.3
status=0
out=$(TKS="$TKS" TKS_SIM="$TKS/tkssim.dat" TKS_COM2="$TKS/modem" "$TKSMODEM" </dev/null 2>&1) || status=$?
expect_eq "$(wait_status call busy)" 0 "Auto beside tksmodem: exit status"
expect_eq "$status" 3 "tksmodem beside Auto: exit status"
expect_eq "$out" "    The data directory $TKS/ is in use by another TICKSMITH program
    (ticksmith A, an interactive session or tksmodem). Exiting TICKSMITH by Modem." "tksmodem beside Auto: message"
echo "shared state: all cases passed"
