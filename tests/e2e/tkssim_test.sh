#!/usr/bin/env bash
# End-to-end test of tkssim: creates simulated PCs in a private directory and drives them through
# every command, checking what show reports and how errors end.
set -euo pipefail

build=${1:?usage: tkssim_test.sh BUILD_DIR}
tkssim=$(cd "$build" && pwd)/tkssim
[[ -x $tkssim ]] || { echo "no tkssim in $build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset TKS
export TKS_SIM=$work/pc.dat

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The value of one key of tkssim show.
value() {
  "$tkssim" show | sed -n "s/^$1=//p"
}

expect() {  # KEY WANTED
  local got
  got=$(value "$1")
  [[ $got == "$2" ]] || fail "$1: wanted '$2', got '$got'"
}

# The DOS time is the tick count: the count in hundredths since midnight, cut, is the time shown.
expect_dos_is_its_ticks() {
  local shown
  shown=$(awk -v n="$(value dos_ticks)" 'BEGIN { h = int(n * 100 / 18.2065 + 1e-6)
    printf "%02d:%02d:%02d.%02d", h / 360000, (h / 6000) % 60, (h / 100) % 60, h % 100 }')
  [[ $(value dos) == *" $shown" ]] || fail "dos $(value dos) is not its $(value dos_ticks) ticks ($shown)"
}

# The DOS clock's error less the battery clock's (or the RTC's), in seconds.
dos_error_over() {  # battery|rtc
  awk -v d="$(value dos_error)" -v o="$(value "$1_error")" 'BEGIN { print d - o }'
}

# Runs tkssim expecting exit status STATUS and a stderr line containing TEXT.
expect_error() {  # STATUS TEXT ARGS...
  local status=$1 text=$2 rc=0
  shift 2
  "$tkssim" "$@" >"$work/out" 2>"$work/err" || rc=$?
  [[ $rc == "$status" ]] || fail "tkssim $*: exit $rc, wanted $status"
  grep -qF -- "$text" "$work/err" || fail "tkssim $*: stderr lacks '$text': $(cat "$work/err")"
  # One line, except for the usage that tkssim without arguments prints.
  [[ $(wc -l <"$work/err") -le 1 || $# == 0 ]] || fail "tkssim $*: more than one error line"
}

# --- usage ---------------------------------------------------------------------------------
expect_error 2 "usage: tkssim"
"$tkssim" --help >"$work/out" || fail "--help exits $?"
grep -q "^usage: tkssim" "$work/out" || fail "--help does not print the usage"
grep -q "battery-to-dos" "$work/out" || fail "the usage does not list battery-to-dos"
expect_error 2 "unknown command" frob
expect_error 1 "tkssim new" show
expect_error 1 "tkssim new" advance 1m
[[ ! -e $TKS_SIM ]] || fail "a command other than new created the PC"

# --- new and show --------------------------------------------------------------------------
"$tkssim" new --at "2001-12-31 12:00:00" --zone -5 --dos-drift 100 --rtc-offset -3.25 \
  --battery-offset 0.5 --battery-drift -20
expect true_utc "2001-12-31 17:00:00.00"
expect true_local "2001-12-31 12:00:00.00"
expect time frozen
expect zone -5
expect system_clock dos
# At 12:00:00 exactly the timer is 0.8 into the tick that began at 11:59:59.956.
expect dos "2001-12-31 11:59:59.95"
expect_dos_is_its_ticks
expect dos_error "+0.000"
expect rtc "2001-12-31 11:59:56.00"
expect rtc_error "-3.250"
expect battery "2001-12-31 12:00:00.50"
expect battery_error "+0.500"
expect tones 0
[[ -z $("$tkssim" tones) ]] || fail "a new PC has tones"

# Frozen time: nothing moves between two looks.
first=$("$tkssim" show)
sleep 0.05
[[ $first == "$("$tkssim" show)" ]] || fail "frozen time moved by itself"

# --- advance: every clock runs on at its own rate ----------------------------------------------
"$tkssim" advance 1d
expect true_utc "2002-01-01 17:00:00.00"
expect dos_error "+8.640"
expect rtc_error "-3.250"
expect battery_error "-1.228"
expect rtc "2002-01-01 11:59:56.00"
for d in 90 90s 15m 2h 0.5s; do "$tkssim" advance "$d"; done
expect true_utc "2002-01-01 19:18:00.50"
expect_error 2 "duration" advance 5x
expect_error 2 "duration" advance -5
expect_error 2 "DURATION" advance
expect_error 2 "DURATION" advance 1 2
expect true_utc "2002-01-01 19:18:00.50"

# --- set-dos, with DOS's rules -----------------------------------------------------------------
# DOS sets the count of the tick that shows the time set: the ticks show .49 and .54.
"$tkssim" set-dos "2000-02-29 10:00:00.5"
expect dos "2000-02-29 10:00:00.49"
expect_dos_is_its_ticks
"$tkssim" set-dos "2001-06-15 23:59:59.99"
expect dos "2001-06-15 23:59:59.96"  # the day's last tick
for bad in "1979-12-31 12:00:00" "2100-01-01 00:00:00" "2001-02-29 12:00:00"; do
  expect_error 1 "DOS refuses the date" set-dos "$bad"
done
expect_error 1 "DOS refuses the time" set-dos "2001-06-15 24:00:00"
expect_error 1 "DOS refuses the time" set-dos "2001-06-15 12:60:00"
expect_error 2 "YYYY-MM-DD" set-dos "2001-06-15"
expect_error 2 "YYYY-MM-DD" set-dos "2001-06-15 12:00:00.123"
expect_error 2 "YYYY-MM-DD" set-dos
expect dos "2001-06-15 23:59:59.96"
# Over midnight the count starts again from 0, and the date follows it.
"$tkssim" advance 0.3s
[[ $(value dos) == "2001-06-16 00:00:00."* ]] || fail "midnight: dos $(value dos)"
expect_dos_is_its_ticks

# A time set a fraction of a tick off reads the same by the DOS clock and by the tick count.
"$tkssim" new --at "2027-01-02 12:00:00.00" --dos-offset 0.05
"$tkssim" advance 10s
expect dos "2027-01-02 12:00:10.00"
expect dos_ticks 786703  # 12:00:10.0074

# --- battery-to-dos and boot -------------------------------------------------------------------
# Both set the DOS clock through DOS: the tick that shows the time taken, the timer's phase kept,
# so the DOS clock ends up within a tick of the clock it was set from.
"$tkssim" new --at "2002-01-01 14:18:00" --battery-offset 0.45 --rtc-offset -3
"$tkssim" battery-to-dos
expect dos "2002-01-01 14:18:00.40"  # the ticks show .40 and .46
awk -v d="$(dos_error_over battery)" 'BEGIN { exit !(d > -0.055 && d < 0.055) }' ||
  fail "battery-to-dos: the DOS clock is $(dos_error_over battery) s off the battery clock"
"$tkssim" boot
expect dos "2002-01-01 14:17:56.99"  # the tick that shows 14:17:57.00 is the one of .99
awk -v d="$(dos_error_over rtc)" 'BEGIN { exit !(d > -0.055 && d < 0.055) }' ||
  fail "boot: the DOS clock is $(dos_error_over rtc) s off the RTC"
expect_dos_is_its_ticks
expect_error 2 "unexpected argument" boot now

# --- options of new ----------------------------------------------------------------------------
"$tkssim" new --at "1996-11-05 14:05:03.25" --no-rtc --dos-offset=-120
expect rtc none
expect rtc_error none
expect dos "1996-11-05 14:03:03.19"  # the tick that holds 14:03:03.25
expect dos_error "-120.000"
expect_error 1 "no RTC" boot

"$tkssim" new --at "2001-06-15 10:20:30" --rtc-stopped
"$tkssim" advance 1h
expect rtc "2001-06-15 10:20:30.00"
expect rtc_error "-3600.000"
expect rtc_stopped yes

expect_error 2 "unknown option" new --frobnicate
expect_error 2 "needs a value" new --zone
expect_error 2 "needs a number" new --dos-drift fast
expect_error 2 "--at" new --at "2001-02-29 12:00:00"
expect_error 2 "--time" new --time sometimes
expect_error 2 "--speed" new --speed 0
expect rtc_stopped yes  # a refused new leaves the PC as it was

# Default --at: the host's time now.
"$tkssim" new
now=$(date +%s)
true_seconds=$(value true_seconds)
awk -v a="$true_seconds" -v b="$now" 'BEGIN { d = a - b; exit !(d > -5 && d < 5) }' ||
  fail "new without --at: true time $true_seconds, host $now"

# Real time follows the host's clock times the speed.
"$tkssim" new --at "2001-06-15 10:20:30" --time real --speed 100
sleep 0.2
moved=$(value true_seconds)
start=$(TZ=UTC0 date -d "2001-06-15 10:20:30" +%s)
awk -v m="$moved" -v s="$start" 'BEGIN { d = m - s; exit !(d >= 19 && d < 120) }' ||
  fail "real time at speed 100 moved from $start to $moved in 0.2 s"
expect time real

# time frozen and time real switch without a jump: frozen stands where real time had got to.
"$tkssim" time frozen
expect time frozen
frozen=$(value true_seconds)
awk -v f="$frozen" -v m="$moved" 'BEGIN { exit !(f >= m && f < m + 120) }' ||
  fail "time frozen jumped from $moved to $frozen"
sleep 0.1
[[ $(value true_seconds) == "$frozen" ]] || fail "time frozen still moves"
"$tkssim" time real --speed 1
expect time real
expect speed 1
awk -v n="$(value true_seconds)" -v f="$frozen" 'BEGIN { d = n - f; exit !(d >= 0 && d < 5) }' ||
  fail "time real did not go on from $frozen"
expect_error 2 "needs frozen or real" time
expect_error 2 "--speed must be greater than 0" time real --speed 0

# --- a system clock that counts Universal time under a zone's rules -----------------------------
# New York's spring change of 2026 at 07:00 UTC; --zone follows the zone's standard offset.
"$tkssim" new --utc --tz America/New_York --at "2026-03-08 01:59:00" --dos-offset 0.5 --rtc-offset -2 \
  --battery-offset 1
expect zone -5
expect system_clock utc
expect tz America/New_York
expect tz_abbreviation EST
expect tz_hours -5
expect true_utc "2026-03-08 06:59:00.00"
expect system_utc "2026-03-08 06:59:00.50"
expect system_error "+0.500"
expect dos "2026-03-08 01:59:00.47"  # the system clock in local time, in its ticks since midnight
expect_dos_is_its_ticks
expect dos_error "+0.500"
expect rtc "2026-03-08 06:58:58.00"  # the RTC counts UTC
expect rtc_error "-2.000"
expect battery "2026-03-08 01:59:01.00"
# The zone's change moves no clock; only what the DOS clock shows jumps the hour.
"$tkssim" advance 2m
expect tz_abbreviation EDT
expect tz_hours -4
expect dos "2026-03-08 03:01:00.46"
expect system_error "+0.500"
# A journey: the machine's zone is London's now; still no clock moves.
"$tkssim" tz Europe/London
expect tz Europe/London
expect zone 0
expect tz_abbreviation GMT
expect system_utc "2026-03-08 07:01:00.50"
expect system_error "+0.500"
[[ $(value dos) == "2026-03-08 07:01:00."* ]] || fail "London: dos $(value dos)"
# set-dos is the local time of the zone, as date -s takes it; the battery command and the power-on
# set the system clock from clocks that keep standard time and UTC.
"$tkssim" set-dos "2026-03-08 12:00:00.5"
expect system_utc "2026-03-08 12:00:00.50"
"$tkssim" tz America/New_York
"$tkssim" set-dos "2026-03-08 12:00:00"
expect system_utc "2026-03-08 16:00:00.00"  # EDT
"$tkssim" battery-to-dos
[[ $(value system_error) == "$(value battery_error)" ]] ||
  fail "battery-to-dos: system clock $(value system_error), battery $(value battery_error)"
"$tkssim" boot
[[ $(value system_utc) == "$(value rtc)" ]] || fail "boot: system clock $(value system_utc), RTC $(value rtc)"
expect_error 2 "--utc and --tz ZONE go together" new --tz America/New_York
expect_error 2 "--utc and --tz ZONE go together" new --utc
expect_error 2 "no time zone \"Nowhere/Atlantis\"" new --utc --tz Nowhere/Atlantis
expect_error 2 "takes no value" new --utc=yes --tz America/New_York
expect_error 2 "is not the name of a time zone" tz ../../etc/passwd
expect_error 2 "needs one ZONE" tz
expect system_clock utc  # a refused new leaves the PC as it was
"$tkssim" new --at "2001-06-15 10:00:00"
expect_error 1 "keeps local time itself" tz Europe/London

# --- several processes at once lose no change ---------------------------------------------------
"$tkssim" new --at "2001-06-15 10:00:00"
pids=()
for _ in $(seq 20); do
  "$tkssim" advance 1m &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a concurrent advance failed"; done
expect true_utc "2001-06-15 10:20:00.00"

# --- where the PC lives ---------------------------------------------------------------------------
unset TKS_SIM
mkdir "$work/tks" "$work/cwd"
(export TKS=" $work/tks "; "$tkssim" new --at "2001-01-01 00:00:00") || fail "new with TKS"
[[ -f $work/tks/tkssim.dat ]] || fail "new with TKS did not create \$TKS/tkssim.dat"
(cd "$work/cwd" && "$tkssim" new --at "2002-02-02 00:00:00") || fail "new in the current directory"
[[ -f $work/cwd/tkssim.dat ]] || fail "new without TKS did not create ./tkssim.dat"
got=$(cd "$work/cwd" && TKS="$work/tks" "$tkssim" show | sed -n 's/^dos=//p')
[[ $got == "2001-01-01 00:00:00.00" ]] || fail "TKS does not win over the current directory: $got"
got=$(cd "$work/cwd" && TKS="  " "$tkssim" show | sed -n 's/^dos=//p')
[[ $got == "2002-02-02 00:00:00.00" ]] || fail "a blank TKS is not ignored: $got"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "tkssim: all checks passed"
