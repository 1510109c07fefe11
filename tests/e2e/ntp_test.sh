# tksntp against a real NTP server nobody on the project wrote: chronyd serving its local clock on
# 127.0.0.1 at a spare port. chronyd is started only as "chronyd -x -d -f CONF" (-x: it never
# adjusts any clock; -d: it stays in the foreground, a child of this script) and stopped on every
# way out of the script; a watchdog ends it should the script itself be killed.
#
# A simulated PC whose clock is 1.3 s fast stores about -1.3 s; this machine's clock, read in
# host mode against the same clock served by chronyd, about 0; what must be refused (nobody at
# the port, a name that does not resolve, a delay above the bound, the directory held by another
# program, no data file) leaves the data file as it was.
source "$(dirname "$0")/lib.sh"

if ! command -v chronyd >/dev/null && [ ! -x /usr/sbin/chronyd ]; then
  echo "SKIP: chronyd is not installed (Debian: apt-get install chrony); tksntp against a real server not run"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: chronyd starts only as root; tksntp against a real server not run"
  exit 0
fi
CHRONYD=$(command -v chronyd || echo /usr/sbin/chronyd)
TKSNTP="$BUILD/tksntp"
OLD_CORRECTION=1.25

CHRONYD_PID=""
stop_chronyd() {
  if [ -n "$CHRONYD_PID" ]; then
    kill "$CHRONYD_PID" 2>/dev/null || true
    wait "$CHRONYD_PID" 2>/dev/null || true
    CHRONYD_PID=""
  fi
}
# Before lib.sh's removal of $WORK; an interrupt or a kill ends the script through it too.
eval "_ntp_previous_trap=( $(trap -p EXIT) )"
trap 'stop_chronyd; '"${_ntp_previous_trap[2]:-}" EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# An SNTP question from outside the program under test: true when something answers at the port.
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

# start_chronyd: chronyd on a spare port ($PORT), its files in $WORK/chrony; a port taken in the
# meantime by someone else is tried again with another.
start_chronyd() {
  local dir="$WORK/chrony" attempt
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
    # The watchdog (timeout) only ends chronyd if this script is killed before its trap runs.
    timeout 240 "$CHRONYD" -x -d -f "$dir/chrony.conf" >"$dir/log" 2>&1 &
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

# new_case NAME ZONE DOS_OFFSET: $WORK/NAME with a simulated PC in real time, its DOS clock
# DOS_OFFSET seconds ahead, and a data file as ticksmith creates it for the zone, standard time,
# record 27 holding 1.25 and a record the programs do not know (70).
new_case() {
  local dir="$WORK/$1"
  mkdir -p "$dir"
  TKS_SIM="$dir/tkssim.dat" "$BUILD/tkssim" new --time real --zone "$2" --dos-offset "$3"
  python3 - "$dir/tksdata.dat" "$2" "$OLD_CORRECTION" <<'PY'
import struct, sys
path, zone, correction = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
data = bytearray(70 * 8)
struct.pack_into('<d', data, 2 * 8, 1e300)    # no adjustment factor yet
struct.pack_into('<d', data, 5 * 8, -1.0)     # the clock keeps standard time
struct.pack_into('<d', data, 6 * 8, zone)
struct.pack_into('<i', data, 9 * 8, 7)
struct.pack_into('<d', data, 18 * 8, 1.0)
struct.pack_into('<d', data, 19 * 8, 1001.0)
struct.pack_into('<d', data, 26 * 8, correction)
data[69 * 8:70 * 8] = b'beyond!!'
open(path, 'wb').write(data)
PY
  cp "$dir/tksdata.dat" "$dir/tksdata.before"
}

# run_tksntp NAME [VAR=VALUE...] -- [ARGUMENTS...]: tksntp for the case; its output in NAME/out and
# NAME/err, its exit status in $status.
run_tksntp() {
  local dir="$WORK/$1"
  shift
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  status=0
  env TKS="$dir" TKS_SIM="$dir/tkssim.dat" TKS_CLOCK=sim "${vars[@]}" "$TKSNTP" "$@" \
    </dev/null >"$dir/out" 2>"$dir/err" || status=$?
}

# expect_unchanged NAME WHAT: the data file byte for byte as it was.
expect_unchanged() {
  cmp -s "$WORK/$1/tksdata.before" "$WORK/$1/tksdata.dat" || fail "$2: the data file changed"
}

# expect_stored NAME EXPECTED: status 0, the three result lines, record 27 within a tick (and
# half the delay) of EXPECTED, every other byte as it was.
expect_stored() {
  local dir="$WORK/$1"
  expect_eq "$status" 0 "$1: exit status ($(cat "$dir/err"))"
  expect_eq "$(cat "$dir/err")" "" "$1: standard error"
  expect_eq "$(wc -l <"$dir/out")" 3 "$1: three lines"
  local first delay stored
  first=$(sed -n 1p "$dir/out")
  [[ "$first" =~ ^"   Time server 127.0.0.1 port $PORT: stratum 8, offset "[-+][0-9]+\.[0-9]{6}" s, round-trip delay "([0-9]+\.[0-9]{6})" s"$ ]] ||
    fail "$1: the server line is [$first]"
  delay=${BASH_REMATCH[1]}
  expect_eq "$(sed -n 2p "$dir/out")" "   System clock has been compared to the time standard." "$1: second line"
  stored=$(datafile get "$dir/tksdata.dat" 27 float)
  local third
  third=$(sed -n 3p "$dir/out")
  [[ "$third" =~ ^"   Adjustment stored for use by TICKSMITH: "([-\ ][0-9.]+)" "$ ]] || fail "$1: the third line is [$third]"
  expect_near "${BASH_REMATCH[1]// /}" "$stored" 1e-12 "$1: the number stored and the number shown"
  expect_near "$stored" "$2" "$(python3 -c "print(1 / 18.2065 + $delay / 2)")" "$1: record 27"
  python3 - "$dir/tksdata.before" "$dir/tksdata.dat" <<'PY' || fail "$1: a record other than 27 changed"
import sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
sys.exit(0 if len(a) == len(b) and a[:26 * 8] == b[:26 * 8] and a[27 * 8:] == b[27 * 8:] else 1)
PY
}

start_chronyd

# The simulated PC in U.S. Eastern time, 1.3 s fast.
new_case fast -5 1.3
run_tksntp fast -- "127.0.0.1:$PORT"
expect_stored fast -1.3

# This machine's clock, only read, against the same clock served by chronyd; the server from
# TKS_NTP.
new_case host 0 0
run_tksntp host TKS_CLOCK=host TZ=UTC TKS_NTP="127.0.0.1:$PORT" --
expect_stored host 0

# Refusals: each says why, ends with status 1 and leaves the file alone.
new_case refused -5 1.3
closed=$(spare_udp_port)
run_tksntp refused -- "127.0.0.1:$closed"
expect_eq "$status" 1 "nobody at the port: exit status"
expect_eq "$(cat "$WORK/refused/err")" "tksntp: 127.0.0.1 port $closed: no answer: nothing listens at that port (connection refused)
tksntp: no adjustment stored; the data file keeps its correction." "nobody at the port: message"
expect_unchanged refused "nobody at the port"

run_tksntp refused -- no-such-server.invalid
expect_eq "$status" 1 "a name that does not resolve: exit status"
grep -q "^tksntp: no-such-server.invalid: the name does not resolve (" "$WORK/refused/err" ||
  fail "a name that does not resolve: $(cat "$WORK/refused/err")"
expect_unchanged refused "a name that does not resolve"

run_tksntp refused -- --max-delay 0.000001 "127.0.0.1:$PORT"
expect_eq "$status" 1 "a delay above the bound: exit status"
grep -q "^tksntp: 127.0.0.1 port $PORT: the smallest round-trip delay, 0.000 s, is more than the 0.000 s allowed$" \
  "$WORK/refused/err" || fail "a delay above the bound: $(cat "$WORK/refused/err")"
expect_unchanged refused "a delay above the bound"

run_tksntp refused -- "127.0.0.1:0"
expect_eq "$status" 4 "a server text that makes no sense: exit status"
expect_unchanged refused "a server text that makes no sense"

status=0
(cd "$WORK/refused" && flock -o tksdata.lck env TKS="$WORK/refused" TKS_SIM="$WORK/refused/tkssim.dat" TKS_CLOCK=sim \
  "$TKSNTP" "127.0.0.1:$PORT" </dev/null >"$WORK/refused/out" 2>"$WORK/refused/err") || status=$?
expect_eq "$status" 3 "the directory held: exit status"
grep -q "is in use by another TICKSMITH program" "$WORK/refused/err" || fail "the directory held: $(cat "$WORK/refused/err")"
expect_unchanged refused "the directory held"

mkdir -p "$WORK/empty"
status=0
TKS="$WORK/empty" TKS_SIM="$WORK/fast/tkssim.dat" TKS_CLOCK=sim "$TKSNTP" "127.0.0.1:$PORT" \
  </dev/null >/dev/null 2>"$WORK/empty.err" || status=$?
expect_eq "$status" 1 "no data file: exit status"
expect_eq "$(cat "$WORK/empty.err")" "tksntp: the data file $WORK/empty/tksdata.dat cannot be opened: error 53 (file not found); ticksmith creates it at its first start." \
  "no data file: message"
expect_eq "$(ls -A "$WORK/empty")" "" "no data file: nothing created"

stop_chronyd
echo "tksntp against chronyd: offset $(sed -n 1p "$WORK/fast/out" | sed 's/.*offset //')"
echo "ntp end-to-end: all cases passed"
