# tksntp against a real NTP server nobody on the project wrote: chronyd serving its local clock on
# 127.0.0.1 at a spare port (chronyd_lib.sh: started only as "chronyd -x -d -f CONF", which never
# adjusts a clock, and stopped on every way out).
#
# A simulated PC whose clock is 1.3 s fast stores about -1.3 s; this machine's clock, read in
# host mode against the same clock served by chronyd, about 0; what must be refused (nobody at
# the port, a name that does not resolve, a delay above the bound, the directory held by another
# program, no data file) leaves the data file as it was.
source "$(dirname "$0")/lib.sh"

source "$(dirname "$0")/chronyd_lib.sh"
if reason=$(chronyd_missing); then
  skip "$reason"
fi
TKSNTP="$BUILD/tksntp"
OLD_CORRECTION=1.25

# new_case NAME ZONE DOS_OFFSET: $WORK/NAME with a simulated PC in real time, its DOS clock
# DOS_OFFSET seconds ahead, and a data file as ticksmith creates it for the zone, standard time,
# record 27 holding 1.25 and a record the programs do not know (70).
new_case() {
  local dir="$WORK/$1"
  mkdir -p "$dir"
  TKS_SIM="$dir/tkssim.dat" "$BUILD/tkssim" new --time real --zone "$2" --dos-offset "$3"
  write_ntp_data_file "$dir/tksdata.dat" "$2" "$OLD_CORRECTION"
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

# expect_stored NAME EXPECTED: status 0, the three result lines, record 27 within a tick of
# EXPECTED, every other byte as it was.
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
  # Within a tick of the PC's clock and half the delay, with a little room for the reading's
  # 32-bit float and the poll that saw the tick begin.
  expect_near "$stored" "$2" "$(python3 -c "print(1 / 18.2065 + $delay / 2 + 0.015)")" "$1: record 27"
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
# The same in New York with a data file that says Tokyo: the system clock counts Universal time,
# so its error is the same whatever the zones say.
new_case new_york 9 0
run_tksntp new_york TKS_CLOCK=host TZ=America/New_York -- "127.0.0.1:$PORT"
expect_stored new_york 0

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
