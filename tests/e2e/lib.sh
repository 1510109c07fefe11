# Shared helpers of the end-to-end scripts. Source it with the build directory as $1.
set -euo pipefail
# Run as root, ticksmith refuses a data directory that others may write; a CI job's umask of 002
# would make every directory these scripts create group-writable.
umask 022

BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d /tmp/tks-e2e.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export TKS="$WORK" TKS_CLOCK=sim
unset TKS_SIM
# The interactive programs refuse a terminal type that cannot move the cursor, even before they
# look for a terminal. A run from cron or a CI job may have no TERM, which bash then sets to
# "dumb"; the programs these scripts start outside tmux get xterm instead. Tests about the
# terminal type set it themselves.
case "${TERM:-}" in "" | dumb) export TERM=xterm ;; esac

fail() { echo "FAIL: $*" >&2; exit 1; }
# skip REASON: the whole test ends as skipped (ctest counts it apart from those that passed).
skip() { echo "SKIP: $*"; exit 77; }

expect_eq() {  # expect_eq ACTUAL EXPECTED WHAT
  [ "$1" == "$2" ] || fail "$3: got [$1], expected [$2]"
}

expect_near() {  # expect_near ACTUAL EXPECTED TOLERANCE WHAT
  python3 -c "import sys; a,e,t=map(float,sys.argv[1:4]); sys.exit(0 if abs(a-e)<=t else 1)" "$1" "$2" "$3" ||
    fail "$4: got $1, expected $2 within $3"
}

sim_value() {  # sim_value KEY: one value of "tkssim show"
  "$BUILD/tkssim" show | sed -n "s/^$1=//p"
}

# datafile get FILE RECORD float|int, datafile set FILE RECORD float|int VALUE
datafile() {
  python3 - "$@" <<'PY'
import struct, sys
op, path, rec, kind = sys.argv[1:5]
rec = int(rec)
data = bytearray(open(path, 'rb').read())
off = (rec - 1) * 8
fmt = '<d' if kind == 'float' else '<i'
size = struct.calcsize(fmt)
if op == 'get':
    print(repr(struct.unpack_from(fmt, data.ljust(off + 8, b'\0'), off)[0]))
else:
    data = data.ljust(off + 8, b'\0')
    struct.pack_into(fmt, data, off, float(sys.argv[5]) if kind == 'float' else int(sys.argv[5]))
    open(path, 'wb').write(data)
PY
}

# The clock value (day number * 86400 + seconds of the day) of "YYYY-MM-DD HH:MM:SS[.ff]".
clock_value_of() {
  python3 -c "
import datetime, sys
d = datetime.datetime.strptime(sys.argv[1], '%Y-%m-%d %H:%M:%S.%f' if '.' in sys.argv[1] else '%Y-%m-%d %H:%M:%S')
jdn = d.date().toordinal() + 1721425
print(repr(jdn * 86400 + d.hour * 3600 + d.minute * 60 + d.second + d.microsecond / 1e6))" "$1"
}

# require_libfaketime: faketime_library names the installed libfaketime (for LD_PRELOAD, which fakes
# only the clock a process reads: nothing is set); without it the test ends as skipped.
require_libfaketime() {
  faketime_library=""
  local candidate
  for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    if [ -e "$candidate" ]; then faketime_library=$candidate; break; fi
  done
  if [ -z "$faketime_library" ]; then
    skip "libfaketime is not installed (apt-get install faketime)"
  fi
}

# require_zones ZONE...: the zone database's rules of each zone are installed; otherwise the test
# ends as skipped.
require_zones() {
  local zone
  for zone in "$@"; do
    if [ ! -e "/usr/share/zoneinfo/$zone" ]; then
      skip "the zone rules of $zone are not installed (apt-get install tzdata)"
    fi
  done
}

# write_ntp_data_file PATH ZONE CORRECTION: a data file as ticksmith creates it for the zone, for
# the network time tests: standard time, record 27 holding CORRECTION and a record the programs
# do not know (70).
write_ntp_data_file() {
  python3 - "$1" "$2" "$3" <<'PY'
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
}
