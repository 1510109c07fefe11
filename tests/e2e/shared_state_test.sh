# One holder of the data directory at a time: two ticksmith A started close together, and ticksmith
# A beside an open interactive session (beside a tksmodem call: shared_state_modem_test.sh).
# However they meet, the correction is applied exactly once and nobody writes a stale copy of the
# records back.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"
modem_server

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
