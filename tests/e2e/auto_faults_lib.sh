# Helpers of the scripts that put ticksmith A through faults: each case is a directory of its own
# under $WORK with its own simulated PC and a data file that asks for +86.4 s, so that "moved
# exactly once" can be told from "not moved" and "moved twice" at a glance.
#
# Source after lib.sh.

TKSSIM="$BUILD/tkssim"
TICKSMITH="$BUILD/ticksmith"
CORRECTION=86.4  # one day at an adjustment factor of 1000

# use NAME: the case's directory becomes TKS (and its PC the one tkssim and ticksmith see).
use() {
  export TKS="$WORK/$1"
  unset TKS_SIM
}

# new_pc NAME TYPE [tkssim new options...]: a PC in $WORK/NAME and a data file of system type 1
# (no RTC; the battery-clock command copies the battery clock into the DOS clock) or 2 (the RTC
# is the master) whose automatic adjustment applies +86.4 s. The clocks' errors after the setup
# are kept in NAME/before.
new_pc() {
  local name=$1 type=$2
  shift 2
  mkdir -p "$WORK/$name"
  chmod 700 "$WORK/$name"
  use "$name"
  if [ "$type" = 1 ]; then
    "$TKSSIM" new --at "2020-05-01 12:00:00" --zone -5 --no-rtc --dos-offset 30 "$@" >/dev/null
  else
    "$TKSSIM" new --at "2020-05-01 12:00:00" --zone -5 "$@" >/dev/null
  fi
  "$TICKSMITH" A >/dev/null  # creates the data file (and aligns a type-2 DOS clock to the RTC)
  local f="$TKS/tksdata.dat"
  datafile set "$f" 3 float 1000
  if [ "$type" = 1 ]; then
    local battery
    battery=$(clock_value_of "$(sim_value battery)")
    datafile set "$f" 1 float "$(python3 -c "print($battery - 86400)")"
    datafile set "$f" 4 float 0
    set_battery_command "$f" "tkssim battery-to-dos"
  else
    local dos
    dos=$(clock_value_of "$(sim_value dos)")
    datafile set "$f" 4 float "$(python3 -c "print($dos - 86400)")"
  fi
  { echo "dos=$(sim_value dos_error)"; echo "rtc=$(sim_value rtc_error)"; } >"$TKS/before"
}

# set_battery_command FILE TEXT: records 13 to 16, padded with blanks.
set_battery_command() {
  python3 - "$1" "$2" <<'PY'
import sys
path, command = sys.argv[1], sys.argv[2].encode()
assert len(command) <= 32, "a battery-clock command has at most 32 characters"
data = bytearray(open(path, 'rb').read())
data[96:128] = command.ljust(32)
open(path, 'wb').write(data)
PY
}

# auto [ARGS...]: ticksmith A in the case's directory with the build directory on PATH (for the
# battery-clock command), its output in $TKS/out, its errors in $TKS/err, at most 60 s; prints
# the exit status.
auto() {
  local status=0
  (cd "$TKS" && PATH="$BUILD:$PATH" timeout 60 "$TICKSMITH" A "$@" >"$TKS/out" 2>"$TKS/err") || status=$?
  echo "$status"
}

# moved WHAT: how far a clock (dos or rtc) moved since the case was set up.
moved() {
  python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$(sim_value "${1}_error")" \
    "$(sed -n "s/^$1=//p" "$TKS/before")"
}

# expect_moved TIMES WHAT: the DOS clock (and the RTC where there is one) moved by TIMES x 86.4 s,
# the RTC in whole seconds.
expect_moved() {
  local times=$1 what=$2
  expect_near "$(moved dos)" "$(python3 -c "print($times * $CORRECTION)")" 0.5 "$what: DOS clock moved $times x"
  if [ "$(sim_value rtc)" != none ]; then
    expect_near "$(moved rtc)" "$(python3 -c "print($times * $CORRECTION)")" 1.0 "$what: RTC moved $times x"
  fi
}

# expect_line TEXT WHAT: TEXT is a line of the last run's output.
expect_line() {
  grep -qxF -- "$1" "$TKS/out" || fail "$2: no line [$1] in: $(cat "$TKS/out")"
}

# run_auto NAME TAG [VAR=VALUE...]: ticksmith A for the case in the background; its output goes to
# NAME/TAG.out and its exit status to NAME/TAG.status.
run_auto() {
  local dir="$WORK/$1" tag=$2
  shift 2
  (cd "$dir" && env TKS="$dir" TKS_SIM="$dir/tkssim.dat" "$@" PATH="$BUILD:$PATH" timeout 120 "$TICKSMITH" A \
    >"$dir/$tag.out" 2>&1; echo $? >"$dir/$tag.status") &
}
wait_status() {  # wait_status NAME TAG: until the run has ended, at most 120 s
  local deadline=$((SECONDS + 120))
  until [ -s "$WORK/$1/$2.status" ]; do
    ((SECONDS < deadline)) || fail "$1: $2 did not end"
    sleep 0.1
  done
  cat "$WORK/$1/$2.status"
}
