# ticksmith A with the automatic change between Standard and Daylight time on: the U.S. rule of
# the year decides, on both sides of 2007. The clock moves by the hour once, the data file names
# the new mode, and the history has the change as "Auto Mode" after the correction.
source "$(dirname "$0")/lib.sh"
TKSSIM="$BUILD/tkssim"
TICKSMITH="$BUILD/ticksmith"

# what | true local standard time | the clock keeps daylight time (1) or standard (0) | hour moved
# The changes are taken a twentieth of a second after the hour, where the DOS clock shows the hour
# itself: at the hour exactly it still shows the last tick before it.
cases=(
  "second Sunday in March 2026|2026-03-08 02:00:00.05|0|1"
  "the Saturday before|2026-03-07 12:00:00|0|0"
  "last Sunday in October 2026, daylight still|2026-10-25 12:00:00|1|0"
  "first Sunday in November 2026, 02:30 daylight: not yet|2026-11-01 01:30:00|1|0"
  "first Sunday in November 2026, 03:00 daylight|2026-11-01 02:00:00.05|1|-1"
  "first Sunday in November 2026, the repeated 02:30 standard|2026-11-01 02:30:00|0|0"
  "first Sunday in April 1998|1998-04-05 02:00:00.05|0|1"
  "last Sunday in October 1998, 02:30 daylight: not yet|1998-10-25 01:30:00|1|0"
  "last Sunday in October 1998, 03:00 daylight|1998-10-25 02:00:00.05|1|-1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what at daylight hours <<<"$c"
  rm -f "$TKS/tksdata.dat" "$TKS/history.tks"
  "$TKSSIM" new --at "$at" --zone -5 --no-rtc --dos-offset $((daylight * 3600)) >/dev/null
  "$TICKSMITH" A >/dev/null  # a new data file
  datafile set "$TKS/tksdata.dat" 6 float $((7 + daylight))  # the clock's mode, automatic change on
  datafile set "$TKS/tksdata.dat" 7 float -5
  datafile set "$TKS/tksdata.dat" 26 int -1
  before=$(sim_value dos_error)
  status=0
  "$TICKSMITH" A >/dev/null || status=$?
  expect_eq "$status" 0 "$what: exit status"
  expect_near "$(sim_value dos_error)" "$(python3 -c "print($before + $hours * 3600)")" 0.1 "$what: clock moved"
  mode=$((daylight + hours))
  expect_eq "$(datafile get "$TKS/tksdata.dat" 6 float)" "$((7 + mode)).0" "$what: mode in the data file"
  labels=$(tr -d '\r' <"$TKS/history.tks" | sed -E 's/.* (Auto( Mode)?)$/\1/' | paste -sd'|')
  if [ "$hours" = 0 ]; then expected=Auto; else expected="Auto|Auto Mode"; fi
  expect_eq "$labels" "$expected" "$what: history labels"
done
echo "daylight change: all cases passed"
