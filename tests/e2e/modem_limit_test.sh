# tksmodem's 60-second limit against actssim: a service that connects and then sends nothing, and
# one whose line never ends. Both calls run side by side. tksmodem runs on a clock four times as
# fast as the host's (libfaketime speeds up what it reads and its waits alike; nothing sets a
# clock), so the limit's 60 seconds, as tksmodem counts them, pass in 15 of the host's.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
RATE=4

require_libfaketime
modem_server

for fault in silent endless; do
  new_case "$fault"
  start_actssim "$fault" --fault "$fault"
done
started=$SECONDS
for fault in silent endless; do
  start_tksmodem "$fault" "LD_PRELOAD=$faketime_library" "FAKETIME='+0 x$RATE'" \
    "ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
done
for fault in silent endless; do wait_ended "$fault" 40; done
# Three seconds of setup window and the limit's 60 seconds, then the message stands 3 seconds:
# 66 of tksmodem's seconds, of which a call that ended by the limit has spent at least 63.
elapsed=$((SECONDS - started))
((elapsed * RATE >= 63 - RATE)) || fail "the calls ended after $elapsed s (x$RATE), before the time limit"

for fault in silent endless; do
  expect_time_limit "$fault"
  grep -q "command ATDT" "$WORK/$fault/actssim.log" || fail "$fault: no call was made"
done
echo "modem time limit end-to-end: all cases passed"
