# tksmodem against actssim on a pseudo-terminal, each case on a simulated PC of its own running
# in real time, all cases side by side: a call that measures the PC's 2.5 s over a line with a
# delay (the service's markers corrected for it, "#"), one whose echoes are lost (the markers stay
# "*" and arrive late by the delay less the 45 ms advance), a call across the turn of the century
# and one across a leap second, a call through garbage, the setup screen, and the arguments (an
# unknown option refused with nothing dialled, a lone word ignored). (The calls that
# cannot measure are in modem_faults_test.sh, the time limit in modem_limit_test.sh: the scripts
# run side by side.)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
modem_server

# Each call starts as soon as its PC is made, the longest first (the garbage before the time code
# takes a few seconds at 1200 bit/s), and each is looked at as soon as it has ended, so that the
# script lasts about as long as its longest call.
new_case garbage
start_actssim garbage --fault garbage
start_tksmodem garbage
# Lines dated 1999 and 2000 in one call: the PC starts a few seconds before the new year (UTC).
new_case century 0 --at "1999-12-31 23:59:46"
start_actssim century
start_tksmodem century
# A second added at the end of 1998 (UTC): 23:59:60 comes between 23:59:59 and 00:00:00, and the PC,
# whose clock knows nothing of it, is a second ahead of the service from then on.
new_case leap 0 --at "1998-12-31 23:59:46"
start_actssim leap
start_tksmodem leap
new_case ok
start_actssim ok
start_tksmodem ok
# A long line (400 ms each way) whose echoes never come back: every marker arrives 355 ms late.
new_case lost-echo
start_actssim lost-echo --fault lost-echo --line-delay 400
start_tksmodem lost-echo
# Arguments: an option tksmodem does not know refuses the command line before anything is opened,
# on a terminal it could use, with a modem on the line that records a caller as soon as one opens
# it, and a data file to call for; a lone word that is no option is ignored as it always was, and
# the call is made.
new_case refused
start_actssim refused
cp "$WORK/refused/tksdata.dat" "$WORK/refused/tksdata.before"
cp "$WORK/refused/tkssim.dat" "$WORK/refused/tkssim.before"
start_tksmodem refused -- --hlep
new_case argument
start_actssim argument
start_tksmodem argument -- x
wait_ended refused 10
expect_eq "$(exit_status refused)" "status 2" "refused: exit"
expect_eq "$(head -n 2 "$WORK/refused/stderr")" "tksmodem: unknown option \"--hlep\"
usage: tksmodem         one call to the NIST dial-up time service (ACTS)" "refused: standard error"
expect_eq "$(case_screen refused | grep -c .)" 0 "refused: nothing on the screen"
[ ! -e "$WORK/refused/tksdata.lck" ] || fail "refused: the data directory was locked"
cmp -s "$WORK/refused/tksdata.dat" "$WORK/refused/tksdata.before" || fail "refused: the data file changed"
cmp -s "$WORK/refused/tkssim.dat" "$WORK/refused/tkssim.before" || fail "refused: the simulated PC changed"
# The setup screen: opened by a key in the first three seconds; "Q" typed at the start of the
# initialization string, accepted with Enter, PageDown goes on to the call.
new_case setup
start_actssim setup
start_tksmodem setup
tmux_cmd send-keys -t setup x
wait_text setup "TICKSMITH by Modem setup screen:"
expect_eq "$(case_row setup 7)" "                                  Edit: ATZX3" "setup: the initialization string"
tmux_cmd send-keys -t setup Tab Q Enter
wait_text setup "Modem initialization string: QATZX3"
tmux_cmd send-keys -t setup NPage

wait_ended ok 45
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
expect_eq "$(python3 -c "print(open('$WORK/ok/tksdata.dat','rb').read()[28*8:31*8].decode())")" "COM2:   1200    T       " \
  "ok: the default settings saved"
# actssim writes its log as it goes: under load the line may come a moment after tksmodem ended.
deadline=$((SECONDS + 15))
until grep -q "the caller ended the call" "$WORK/ok/actssim.log"; do
  ((SECONDS < deadline)) || fail "ok: no \"%\" reached the service"
  sleep 0.1
done

wait_ended century 45
# Lines dated 1999 and 2000 in one call: the century comes from the Modified Julian Day.
expect_correction century
expect_text century " 00-01-01 00:00:0"
expect_text century " 99-12-31 23:59:5"

wait_ended leap 45
# The leap second is shown as such, the flag is set before it and cleared from it on, and the
# tenth marker, after it, names a second the PC's clock has already counted.
expect_correction leap 1.5
expect_text leap " 98-12-31 23:59:59 00 1 "
expect_text leap " 98-12-31 23:59:60 00 0 "
expect_text leap " 99-01-01 00:00:00 00 0 "

wait_ended lost-echo 45
# The echoes are lost: ten "*" markers, each 400 ms - 45 ms late, so the correction is that much
# short of the 2.5 s.
expect_correction lost-echo 2.145
expect_eq "$(case_screen lost-echo | grep -cE ' 045\.0 UTC\(NIST\) \*$')" 10 \
  "lost-echo: ten markers at the default advance"

wait_ended setup 45
# The edited setting was accepted and saved, and the call still went through.
expect_correction setup
expect_eq "$(python3 -c "print(open('$WORK/setup/tksdata.dat','rb').read()[31*8:34*8].decode())")" \
  "QATZX3                  " "setup: the initialization string saved"
grep -q "command ATDT" "$WORK/setup/actssim.log" || fail "setup: no dial command"

wait_ended garbage 45
# Random bytes, NULs and an over-long line before the time code do not stop the call.
expect_correction garbage

wait_ended argument 45
# "tksmodem x": the word is ignored, the call made and its correction stored.
expect_correction argument
grep -q "command ATDT" "$WORK/argument/actssim.log" || fail "argument: no dial command"
# The refused run ended long ago (a call takes some 20 s); a caller on its line would be logged.
expect_eq "$(grep -v '^actssim: ready at ' "$WORK/refused/actssim.log")" "" "refused: what the modem saw"

echo "modem end-to-end: all cases passed"
