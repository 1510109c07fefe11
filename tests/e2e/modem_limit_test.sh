# tksmodem's 60-second limit against actssim: a service that connects and then sends nothing, and
# one whose line never ends. Both calls run side by side, in real time, for a little over a minute.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
modem_server

for fault in silent endless; do
  new_case "$fault"
  start_actssim "$fault" --fault "$fault"
done
started=$SECONDS
for fault in silent endless; do start_tksmodem "$fault"; done
for fault in silent endless; do wait_ended "$fault" 90; done
# Three seconds of setup window and the limit's 60 seconds, then the message stands 3 seconds.
((SECONDS - started >= 63)) || fail "the calls ended after $((SECONDS - started)) s, before the time limit"

for fault in silent endless; do
  expect_time_limit "$fault"
  grep -q "command ATDT" "$WORK/$fault/actssim.log" || fail "$fault: no call was made"
done
echo "modem time limit end-to-end: all cases passed"
