# tksmodem against actssim on a pseudo-terminal, each case on a simulated PC of its own running
# in real time, all cases side by side: a call that measures the PC's 2.5 s over a line with a
# delay (the service's markers corrected for it, "#"), one whose echoes are lost (the markers stay
# "*" and arrive late by the delay less the 45 ms advance), a call across the turn of the century
# and one across a leap second, the setup screen, every modem and line fault, a speed too slow for
# the time code, a missing port and a missing data file. (The time limit has a script of its own:
# it takes a minute.)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
modem_server

# The cases that make a call.
new_case ok
new_case garbage
new_case setup
for fault in busy no-carrier no-dialtone no-answer error hangup drop; do new_case "$fault"; done
new_case no-port
new_case lost-echo
new_case slow
set_modem_speed slow 300

start_actssim ok
# A long line (400 ms each way) whose echoes never come back: every marker arrives 355 ms late.
start_actssim lost-echo --fault lost-echo --line-delay 400
start_actssim slow
start_actssim garbage --fault garbage
start_actssim setup
for fault in busy no-carrier no-dialtone no-answer error hangup drop; do start_actssim "$fault" --fault "$fault"; done

for name in ok garbage busy no-carrier no-dialtone no-answer error hangup drop lost-echo slow; do
  start_tksmodem "$name"
done
start_tksmodem no-port TKS_COM2=/nonexistent/modem
# Lines dated 1999 and 2000 in one call: the PC starts a few seconds before the new year (UTC).
new_case century 0 --at "1999-12-31 23:59:46"
start_actssim century
start_tksmodem century
# A second added at the end of 1998 (UTC): 23:59:60 comes between 23:59:59 and 00:00:00, and the PC,
# whose clock knows nothing of it, is a second ahead of the service from then on.
new_case leap 0 --at "1998-12-31 23:59:46"
start_actssim leap
start_tksmodem leap
# The setup screen: opened by a key in the first three seconds; "Q" typed at the start of the
# initialization string, accepted with Enter, PageDown goes on to the call.
start_tksmodem setup
tmux_cmd send-keys -t setup x
wait_text setup "TICKSMITH by Modem setup screen:"
expect_eq "$(case_row setup 7)" "                                  Edit: ATZX3" "setup: the initialization string"
tmux_cmd send-keys -t setup Tab Q Enter
wait_text setup "Modem initialization string: QATZX3"
tmux_cmd send-keys -t setup NPage

# No data file: the three lines and nothing else.
mkdir -p "$WORK/no-file"
out=$(cd "$WORK/no-file" && TKS="$WORK/no-file " TKS_SIM="$WORK/ok/tkssim.dat" TKS_CLOCK=sim "$TKSMODEM" </dev/null) || true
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

for name in ok century leap garbage setup busy no-carrier no-dialtone no-answer error hangup drop no-port lost-echo \
  slow; do
  wait_ended "$name" 45
done

# The PC's clock is 2.5 s slow; ten markers were echoed. The first four are "*": the text of a
# line goes out before the echo of the marker ahead of it is back, so the service's third echo
# shows in the fifth line. The corrected advance is the line's 30 ms and half the time tksmodem
# takes to echo.
expect_correction ok
time_code='[0-9]{5} [0-9]{2}-[0-9]{2}-[0-9]{2} [0-9:]{8} [0-9]{2} [0-2] [-+]\.[0-8] [0-9.]{5} UTC\(NIST\)'
corrected=$(case_screen ok | grep -E "^  $time_code #\$")
expect_eq "$(wc -l <<<"$corrected")" 6 "ok: six corrected markers on the screen"
expect_eq "$(case_screen ok | grep -cE ' 045\.0 UTC\(NIST\) \*$')" 4 "ok: four markers at the default advance"
for advance in $(awk '{print $7}' <<<"$corrected"); do
  python3 -c "import sys; a = float(sys.argv[1]); sys.exit(0 if 30.0 <= a < 130.0 else 1)" "$advance" ||
    fail "ok: a corrected advance of $advance ms for a line of 30 ms"
done

# The echoes are lost: ten "*" markers, each 400 ms - 45 ms late, so the correction is that much
# short of the 2.5 s.
expect_correction lost-echo 2.145
expect_eq "$(case_screen lost-echo | grep -cE ' 045\.0 UTC\(NIST\) \*$')" 10 \
  "lost-echo: ten markers at the default advance"

# 300 bit/s cannot carry a time-code line a second: the modem gets no carrier, and says so.
expect_communications_error slow "  NO CARRIER" 0
grep -q "no call at 300 bit/s" "$WORK/slow/actssim.log" || fail "slow: the refusal is not explained"

# The leap second is shown as such, the flag is set before it and cleared from it on, and the
# tenth marker, after it, names a second the PC's clock has already counted.
expect_correction leap 1.5
expect_text leap " 98-12-31 23:59:59 00 1 "
expect_text leap " 98-12-31 23:59:60 00 0 "
expect_text leap " 99-01-01 00:00:00 00 0 "
expect_eq "$(python3 -c "print(open('$WORK/ok/tksdata.dat','rb').read()[28*8:31*8].decode())")" "COM2:   1200    T       " \
  "ok: the default settings saved"
grep -q "the caller ended the call" "$WORK/ok/actssim.log" || fail "ok: no \"%\" reached the service"

# Lines dated 1999 and 2000 in one call: the century comes from the Modified Julian Day.
expect_correction century
expect_text century " 00-01-01 00:00:0"
expect_text century " 99-12-31 23:59:5"

# Random bytes, NULs and an over-long line before the time code do not stop the call.
expect_correction garbage

# The edited setting was accepted and saved, and the call still went through.
expect_correction setup
expect_eq "$(python3 -c "print(open('$WORK/setup/tksdata.dat','rb').read()[31*8:34*8].decode())")" \
  "QATZX3                  " "setup: the initialization string saved"
grep -q "command ATDT" "$WORK/setup/actssim.log" || fail "setup: no dial command"

expect_communications_error busy "  BUSY" 0
expect_communications_error no-carrier "  NO CARRIER" 0
expect_communications_error no-dialtone "  NO DIALTONE" 0
expect_communications_error no-answer "  NO ANSWER" 0
expect_communications_error error "  ERROR" 0
expect_communications_error hangup "  NO CARRIER" 0
expect_communications_error drop "$(case_row drop 9)" 57
expect_communications_error no-port "" 68
grep -q "/nonexistent/modem" "$WORK/no-port/stderr" || fail "no-port: the device is not named"

echo "modem end-to-end: all cases passed"
