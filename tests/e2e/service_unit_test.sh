# The shipped systemd unit: systemd rates its sandbox 2.5 or better, it has no key systemd
# ignores, and the sandbox still lets the job through (CAP_SYS_TIME, the calls that set the
# clock and read the RTC, the RTC device, a writable /var/lib/ticksmith) while hiding other
# processes and /run. (tests/machine/service_test.sh sees the same from inside a machine.) Its timer runs it
# every hour, and the timer's drop-in example for one run a day replaces the hourly trigger
# instead of adding a second one. Each check is also shown to reject a unit that lost what it
# guards.
set -euo pipefail
UNIT="$(cd "$(dirname "$0")/../.." && pwd)/docs/ticksmith-adjust.service"
TIMER="${UNIT%.service}.timer"

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze not installed"
  exit 77
fi
WORK=$(mktemp -d /tmp/tks-unit.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The system calls left by the unit's SystemCallFilter= lines, one a line: the first line is
# an allow list, later ones add to it or (with ~) take from it, as systemd applies them.
allowed_calls() {
  systemd-analyze syscall-filter >"$WORK/groups" 2>/dev/null
  python3 - "$1" "$WORK/groups" <<'PY'
import re, sys
groups, name = {}, None
for line in open(sys.argv[2]):
    s = line.strip()
    if line.startswith('@'):
        name = s; groups[name] = []
    elif name and s and not s.startswith('#'):
        groups[name].append(s)
def expand(item):
    return set().union(*map(expand, groups[item])) if item.startswith('@') else {item}
lines = re.findall(r'^\s*SystemCallFilter\s*=\s*(.*?)\s*$', open(sys.argv[1]).read(), re.M)
if not lines or lines[0].startswith('~'):
    sys.exit('no allow list')
allowed = set()
for value in lines:
    deny = value.startswith('~')
    calls = set().union(*map(expand, value.lstrip('~').split()))
    allowed = allowed - calls if deny else allowed | calls
print('\n'.join(sorted(allowed)))
PY
}

# check_unit FILE: says what is wrong and fails, or prints the exposure.
check_unit() {
  local unit=$1 score settings
  systemd-analyze security --offline=yes "$unit" >"$WORK/out" 2>"$WORK/err" ||
    { cat "$WORK/err"; return 1; }
  # A misspelt key or a value systemd cannot parse is reported here and then ignored.
  [ ! -s "$WORK/err" ] || { echo "systemd ignores part of the unit: $(cat "$WORK/err")"; return 1; }
  score=$(sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p' "$WORK/out")
  [ -n "$score" ] || { echo "no overall exposure in the output"; return 1; }
  awk -v s="$score" 'BEGIN { exit !(s <= 2.5) }' || { echo "exposure $score, more than 2.5"; return 1; }

  settings=$(grep -v '^[[:space:]]*#' "$unit")
  grep -qxE 'CapabilityBoundingSet=([A-Z_]+ )*CAP_SYS_TIME( [A-Z_]+)*' <<<"$settings" &&
    ! grep -qE '^CapabilityBoundingSet=~.*CAP_SYS_TIME' <<<"$settings" ||
    { echo "CAP_SYS_TIME not in the bounding set"; return 1; }
  grep -qiE '^(ProtectClock|PrivateUsers|PrivateDevices)=(yes|y|true|t|on|1)$' <<<"$settings" &&
    { echo "a setting that keeps the clock or the RTC out of reach"; return 1; }
  grep -qx 'StateDirectory=ticksmith' <<<"$settings" || { echo "no StateDirectory=ticksmith"; return 1; }
  # ProtectProc=invisible shows a root service every process (the proc mount lets group 0 see
  # all), and ProtectSystem=strict leaves /run, with systemd's own socket, within reach.
  grep -qx 'ProtectProc=ptraceable' <<<"$settings" || { echo "other processes visible in /proc"; return 1; }
  grep -qxE 'TemporaryFileSystem=/run(:ro)?' <<<"$settings" || { echo "/run within reach"; return 1; }
  grep -qxE 'DeviceAllow=(char-rtc|/dev/rtc0?) rw?m?' <<<"$settings" ||
    { echo "the RTC device not allowed"; return 1; }
  allowed_calls "$unit" >"$WORK/calls" || return 1
  # Setting the clocks and reading the RTC, then what ticksmith, /bin/sh and the wait for the
  # battery-clock command call.
  local call
  for call in clock_settime settimeofday adjtimex ioctl poll ppoll clock_nanosleep \
    openat read write newfstatat fstat fchmod fchown flock fsync rename unlink \
    vfork clone3 execve wait4 waitid pidfd_open setpgid kill prlimit64; do
    grep -qx "$call" "$WORK/calls" || { echo "system call $call refused by the filter"; return 1; }
  done
  echo "$score"
}

score=$(check_unit "$UNIT") || { echo "FAIL: $UNIT: $score" >&2; exit 1; }
echo "$UNIT: exposure $score"

# A unit that lost one thing the job needs, or misspelt a key, must be rejected.
while IFS='|' read -r what edit; do
  sed -E "$edit" "$UNIT" >"$WORK/ticksmith-adjust.service"
  ! cmp -s "$UNIT" "$WORK/ticksmith-adjust.service" ||
    { echo "FAIL: edit '$what' changed nothing" >&2; exit 1; }
  if check_unit "$WORK/ticksmith-adjust.service" >/dev/null; then
    echo "FAIL: not rejected: $what" >&2
    exit 1
  fi
done <<'CASES'
no CAP_SYS_TIME|s/^CapabilityBoundingSet=.*/CapabilityBoundingSet=/
CAP_SYS_TIME taken away|s/^NoNewPrivileges=/CapabilityBoundingSet=~CAP_SYS_TIME\nNoNewPrivileges=/
ProtectClock on|s/^UMask=/ProtectClock=yes\nUMask=/
PrivateUsers on|s/^UMask=/PrivateUsers=true\nUMask=/
PrivateDevices on (no /dev/rtc0)|s/^UMask=/PrivateDevices=yes\nUMask=/
@clock taken away|s/^SystemCallFilter=~@resources/SystemCallFilter=~@resources @clock/
ioctl not allowed|s/^SystemCallFilter=@system-service @clock/SystemCallFilter=@basic-io @clock/
no StateDirectory|/^StateDirectory=/d
no RTC in the device list|/^DeviceAllow=char-rtc/d
misspelt key|s/^LockPersonality=/LockPersonalty=/
processes visible to root|s/^ProtectProc=.*/ProtectProc=invisible/
/run within reach|/^TemporaryFileSystem=/d
sandbox loosened|/^(ProtectSystem|PrivateNetwork|RestrictAddressFamilies|ProtectKernel[A-Za-z]*)=/d
CASES

# check_timer FILE: the schedule as systemd reads it: one calendar trigger whose next three
# elapses are an hour apart; and the drop-in in the comment empties OnCalendar= before it
# names its own time (every OnCalendar= line adds a trigger, an empty one clears the list).
check_timer() {
  local timer=$1 calendars elapses previous="" epoch
  calendars=$(sed -n 's/^OnCalendar=//p' "$timer")
  [ "$(grep -c . <<<"$calendars")" -eq 1 ] || { echo "not one OnCalendar= line: $calendars"; return 1; }
  # The elapses from a fixed day in UTC, so that neither today nor a change of daylight-saving
  # time can shift one.
  elapses=$(TZ=UTC systemd-analyze calendar --iterations=3 --base-time="2027-03-27 12:00 UTC" "$calendars" 2>&1 |
    sed -n 's/^ *\(Next elapse\|Iter\. #[0-9]*\): *//p') || true
  [ "$(grep -c . <<<"$elapses")" -eq 3 ] || { echo "systemd-analyze calendar gave no three elapses for '$calendars'"; return 1; }
  while read -r when; do
    epoch=$(TZ=UTC date -d "${when#* }" +%s) || return 1
    if [ -n "$previous" ] && [ $((epoch - previous)) -ne 3600 ]; then
      echo "elapses not an hour apart: $(tr '\n' ';' <<<"$elapses")"
      return 1
    fi
    previous=$epoch
  done <<<"$elapses"
  [ "$(date -u -d "@$previous" +%M:%S)" = "17:00" ] || { echo "not at 17 minutes past: $elapses"; return 1; }
  # The example's [Timer] lines, as comment lines after "#   [Timer]".
  local example
  example=$(sed -n '/^#[[:space:]]*\[Timer\]/,/^[^#]/s/^#[[:space:]]*\(OnCalendar=.*\)$/\1/p' "$timer")
  [ "$(head -n 1 <<<"$example")" = "OnCalendar=" ] && [ "$(grep -c '^OnCalendar=.' <<<"$example")" -eq 1 ] ||
    { echo "the drop-in example does not empty OnCalendar= before its own: $example"; return 1; }
}

check_timer "$TIMER" || { echo "FAIL: $TIMER" >&2; exit 1; }
echo "$TIMER: hourly at 17 past"
while IFS='|' read -r what edit; do
  sed -E "$edit" "$TIMER" >"$WORK/ticksmith-adjust.timer"
  ! cmp -s "$TIMER" "$WORK/ticksmith-adjust.timer" || { echo "FAIL: edit '$what' changed nothing" >&2; exit 1; }
  if check_timer "$WORK/ticksmith-adjust.timer" >/dev/null; then
    echo "FAIL: not rejected: $what" >&2
    exit 1
  fi
done <<'CASES'
once a day|s/^OnCalendar=.*/OnCalendar=*-*-* 03:17:00/
every hour on the hour|s/^OnCalendar=.*/OnCalendar=hourly/
every half hour|s/^OnCalendar=.*/OnCalendar=*-*-* *:17,47:00/
a second trigger|s/^OnCalendar=(.*)/OnCalendar=\1\nOnCalendar=*-*-* 03:00:00/
drop-in that does not reset|/^#[[:space:]]*OnCalendar=$/d
CASES
echo "ok"
