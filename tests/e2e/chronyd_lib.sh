# A real NTP server for the tests of tksntp: chronyd serving its local clock at stratum 8 on a
# spare port of 127.0.0.1. It is started only as "chronyd -x -d -f CONF": -x, it never adjusts any
# clock; -d, it stays in the foreground as a child of the script, which stops it on every way out
# (its exit trap, which an interrupt or a kill of the script runs too); a watchdog (timeout) ends
# it should the script die without running its trap.
#
# Source after lib.sh (it uses $WORK and fail); then
#   chronyd_missing && skip "$(chronyd_missing)"
#   start_chronyd [FAKETIME]    # $PORT; FAKETIME ("+30d") moves the clock chronyd reads, never
#                               # the machine's, with libfaketime
#   stop_chronyd

CHRONYD=$(command -v chronyd || echo /usr/sbin/chronyd)
CHRONYD_PID=""

# chronyd_missing: prints why chronyd cannot run here and succeeds; fails when it can.
chronyd_missing() {
  if [ ! -x "$CHRONYD" ]; then
    echo "chronyd is not installed (Debian: apt-get install chrony); tksntp against a real server not run"
  elif [ "$(id -u)" -ne 0 ]; then
    echo "chronyd starts only as root; tksntp against a real server not run"
  else
    return 1
  fi
}

stop_chronyd() {
  if [ -n "$CHRONYD_PID" ]; then
    kill "$CHRONYD_PID" 2>/dev/null || true
    wait "$CHRONYD_PID" 2>/dev/null || true
    CHRONYD_PID=""
  fi
}
eval "_chronyd_previous_trap=( $(trap -p EXIT) )"
trap 'stop_chronyd; '"${_chronyd_previous_trap[2]:-}" EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# answers_ntp PORT: an SNTP question from outside the program under test; true when something
# answers at the port.
answers_ntp() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.2)
try:
    s.sendto(b'\x23' + bytes(39) + b'tks-ntp!', ('127.0.0.1', int(sys.argv[1])))
    sys.exit(0 if len(s.recv(512)) >= 48 else 1)
except OSError:
    sys.exit(1)
PY
}

spare_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_chronyd [FAKETIME]: chronyd on a spare port ($PORT), its files in $WORK/chrony; a port taken
# in the meantime by someone else is tried again with another.
start_chronyd() {
  local dir="$WORK/chrony" attempt
  local fake=()
  [ -z "${1:-}" ] || fake=(faketime -f "$1")
  mkdir -p "$dir"
  # chronyd leaves root for its own user after the start; its drift file is written as that user.
  if id _chrony >/dev/null 2>&1; then chown _chrony "$dir"; fi
  for attempt in 1 2 3; do
    PORT=$(spare_udp_port)
    cat >"$dir/chrony.conf" <<CONF
local stratum 8
allow 127.0.0.1
bindaddress 127.0.0.1
port $PORT
cmdport 0
pidfile $dir/chronyd.pid
driftfile $dir/drift
CONF
    timeout 600 "${fake[@]}" "$CHRONYD" -x -d -f "$dir/chrony.conf" >"$dir/log" 2>&1 &
    CHRONYD_PID=$!
    local deadline=$((SECONDS + 10))
    while kill -0 "$CHRONYD_PID" 2>/dev/null && ((SECONDS < deadline)); do
      answers_ntp "$PORT" && return 0
      sleep 0.1
    done
    stop_chronyd
  done
  fail "chronyd did not answer: $(cat "$dir/log")"
}
