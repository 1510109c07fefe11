# tksmodem on this machine's clock (TKS_CLOCK=host) against actssim --clock host, in New York in
# July and in January, each call's date moved there by libfaketime: a right clock measures about
# 0 s in either season, with the data file a New York user makes (zone -5, standard time).
#
# Nothing here sets a clock: libfaketime only changes what the two programs read (the offset is
# applied inside each process), tksmodem with TKS_CLOCK=host only reads the system clock, and
# actssim only reads it to time the service's lines.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"

require_libfaketime
require_zones America/New_York

modem_server

# Seconds from now to the next 15th of the month at 17:00 UTC (noon or 13:00 in New York).
seconds_to_next() {  # seconds_to_next MONTH
  python3 -c "
import datetime, sys
now = datetime.datetime.now(datetime.timezone.utc)
month = int(sys.argv[1])
at = now.replace(month=month, day=15, hour=17, minute=0, second=0, microsecond=0)
if at <= now: at = at.replace(year=at.year + 1)
print(int((at - now).total_seconds()))" "$1"
}

declare -A month_of=([july]=7 [january]=1) offset_of=()
# One offset for both programs of a case: they must read the same faked clock.
for season in july january; do offset_of[$season]=$(seconds_to_next "${month_of[$season]}"); done

# faked SEASON: the environment of a process whose clock reads that season's date in New York.
# The monotonic clock stays the real one, and a sanitizer build takes the library in front of
# its own.
faked() {
  echo "TZ=America/New_York LD_PRELOAD=$faketime_library FAKETIME=+${offset_of[$1]}" \
    "FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
}

# Each case: a data file as a New York user has it, and actssim on the host's clock under the
# same faked date as its tksmodem (started here, as start_actssim does for a simulated PC).
for season in july january; do
  new_case "$season" -5
  dir="$WORK/$season"
  # shellcheck disable=SC2046
  env $(faked "$season") "$ACTSSIM" --link "$dir/modem" --clock host 2>"$dir/actssim.log" &
  ACTSSIM_PIDS+=($!)
done
for season in july january; do
  deadline=$((SECONDS + 10))
  until [ -L "$WORK/$season/modem" ]; do
    ((SECONDS < deadline)) || fail "actssim for $season did not start: $(cat "$WORK/$season/actssim.log")"
    sleep 0.02
  done
  start_tksmodem "$season" TKS_CLOCK=host $(faked "$season")
done

for season in july january; do
  wait_ended "$season" 45
  # The call really was in that month: the last time-code line on the screen is dated in it.
  month=$(printf '%02d' "${month_of[$season]}")
  case_screen "$season" | grep -qE "^ *[0-9]{5} [0-9]{2}-$month-15 " || {
    case_screen "$season" >&2
    fail "$season: the time service's lines are not dated in month $month"
  }
  expect_text "$season" "   Adjustment stored for use by TICKSMITH:"
  expect_near "$(record "$season" 27 float)" 0 0.5 "$season: the correction of a right clock"
  expect_eq "$(record "$season" 10 int)" "$OLD_MARKER" "$season: record 10"
  expect_eq "$(exit_status "$season")" "status 0" "$season: exit"
  expect_no_crash "$season"
done
echo "host zone test passed"
