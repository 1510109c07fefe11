# tksmodem against actssim when the call cannot measure: every modem and line fault, a speed too
# slow for the time code, a missing port, a missing data file and a data directory another program
# holds. Each case on a simulated PC of its own running in real time, all side by side. (The calls
# that measure are in modem_test.sh, the time limit in modem_limit_test.sh: the scripts run side
# by side.)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
modem_server

faults="busy no-carrier no-dialtone no-answer error hangup drop"
for fault in $faults; do
  new_case "$fault"
  start_actssim "$fault" --fault "$fault"
  start_tksmodem "$fault"
done
new_case slow
set_modem_speed slow 300
start_actssim slow
start_tksmodem slow
new_case no-port
start_tksmodem no-port TKS_COM2=/nonexistent/modem

# No data file: the three lines and nothing else.
mkdir -p "$WORK/no-file"
out=$(cd "$WORK/no-file" && TKS="$WORK/no-file " TKS_SIM="$WORK/busy/tkssim.dat" TKS_CLOCK=sim "$TKSMODEM" </dev/null) || true
expect_eq "$out" "    TKS by Modem cannot continue because TICKSMITH
    has not been correctly configured.
    Error number:  53  Exiting TICKSMITH by Modem." "no data file"
expect_eq "$(ls "$WORK/no-file")" "" "no data file: nothing created"

# TKS unset: the data file of the current directory, as for ticksmith. Another program holds that
# directory, so the accessory says so and touches nothing.
mkdir -p "$WORK/here"
TKS_SIM="$WORK/here/tkssim.dat" "$BUILD/tkssim" new --at "1996-11-05 09:05:03" --no-rtc
TKS="$WORK/here" TKS_SIM="$WORK/here/tkssim.dat" "$BUILD/ticksmith" A >/dev/null
status=0
out=$(cd "$WORK/here" && flock -o tksdata.lck env -u TKS TKS_SIM="$WORK/here/tkssim.dat" TKS_CLOCK=sim \
  "$TKSMODEM" </dev/null) || status=$?
expect_eq "$status" 3 "TKS unset: exit status"
expect_eq "$(head -n 1 <<<"$out")" "    The data directory ./ is in use by another TICKSMITH program" "TKS unset: the current directory"

wait_ended no-port 45
expect_communications_error no-port "" 68
grep -q "/nonexistent/modem" "$WORK/no-port/stderr" || fail "no-port: the device is not named"

# 300 bit/s cannot carry a time-code line a second: the modem gets no carrier, and says so.
wait_ended slow 45
expect_communications_error slow "  NO CARRIER" 0
grep -q "no call at 300 bit/s" "$WORK/slow/actssim.log" || fail "slow: the refusal is not explained"

for fault in $faults; do wait_ended "$fault" 45; done
expect_communications_error busy "  BUSY" 0
expect_communications_error no-carrier "  NO CARRIER" 0
expect_communications_error no-dialtone "  NO DIALTONE" 0
expect_communications_error no-answer "  NO ANSWER" 0
expect_communications_error error "  ERROR" 0
expect_communications_error hangup "  NO CARRIER" 0
expect_communications_error drop "$(case_row drop 9)" 57

echo "modem faults end-to-end: all cases passed"
