# ticksmith A with the automatic change between Standard and Daylight time on, on a simulated PC
# whose system clock counts Universal time (tkssim new --utc), as Linux keeps it: the zone's own
# rules decide, around both of New York's changes, in its repeated hour, under the rules of 1998 and
# in London, where the U.S. dates are wrong. The mode in the data file follows the zone, and the
# system clock never moves by an hour: no "Auto Mode" line, its error against UTC as it was. A
# correction across the spring change is the drift of the time that passed, not an hour more.
source "$(dirname "$0")/lib.sh"
TKSSIM="$BUILD/tkssim"
TICKSMITH="$BUILD/ticksmith"
DATA="$TKS/tksdata.dat"

require_zones America/New_York Europe/London

# what | zone | true local standard time | mode kept before | time passed | mode after | notice
# Modes: -1 Standard, 0 Daylight, 2 Universal (the data file adds 8: the automatic change is on).
cases=(
  "into daylight time|America/New_York|2026-03-08 01:59:00|-1|2m|0|UTC-5, daylight time now (EDT)"
  "the day before|America/New_York|2026-03-07 12:00:00|-1|1h|-1|"
  "the repeated hour, its first pass|America/New_York|2026-11-01 00:30:00|0|10m|0|"
  "into its second pass|America/New_York|2026-11-01 00:30:00|0|1h|-1|UTC-5, standard time now (EST)"
  "the first Sunday in April 1998|America/New_York|1998-04-05 01:59:00|-1|2m|0|UTC-5, daylight time now (EDT)"
  "a clock on Universal time|America/New_York|2026-03-08 01:59:00|2|2m|2|"
  "London a week after the U.S. change|Europe/London|2026-03-28 12:00:00|-1|1h|-1|"
  "London's last Sunday in March|Europe/London|2026-03-29 00:59:00|-1|2m|0|UTC+0, daylight time now (BST)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what zone at before passed after notice <<<"$c"
  rm -f "$DATA" "$TKS/history.tks"
  "$TKSSIM" new --utc --tz "$zone" --at "$at" --no-rtc --dos-offset 0.5 >/dev/null
  "$TICKSMITH" A >/dev/null  # a new data file
  datafile set "$DATA" 6 float $((before + 8))
  datafile set "$DATA" 7 float "$(sim_value zone)"
  datafile set "$DATA" 26 int -1
  "$TKSSIM" advance "$passed"
  status=0
  out=$("$TICKSMITH" A) || status=$?
  expect_eq "$status" 0 "$what: exit status"
  expect_eq "$(sim_value system_error)" "+0.500" "$what: the system clock's error"
  expect_eq "$(datafile get "$DATA" 6 float)" "$((after + 8)).0" "$what: mode in the data file"
  followed=$(echo "$out" | sed -n 's/^Following this machine.s time zone: \(.*\)\.$/\1/p' | paste -sd'|')
  expect_eq "$followed" "$notice" "$what: what the report says of the zone"
  expect_eq "$(tr -d '\r' <"$TKS/history.tks" | sed -E 's/.* (Auto( Mode)?)$/\1/' | paste -sd'|')" "Auto" \
    "$what: history labels"
done

# A type-2 PC whose clocks lose 1.04 s a day, corrected last at noon EST on 1 March (AF 83077 s),
# runs ticksmith A ten days later at 13:00 EDT: the start copies the RTC, 10.4 s slow, into the
# system clock, and the correction of ten days' drift puts it right, the RTC in whole seconds with
# the fraction carried (record 9). Had the hour the shown time moved counted as time passed, the
# amount would be 10.45 s; had the mode change moved the clock, an hour.
rm -f "$DATA" "$TKS/history.tks"
"$TKSSIM" new --utc --tz America/New_York --at "2026-03-01 12:00:00" --dos-drift -12.037037037 \
  --rtc-drift -12.037037037 >/dev/null
"$TICKSMITH" A >/dev/null
datafile set "$DATA" 3 float 83076.923076923
datafile set "$DATA" 4 float "$(clock_value_of "2026-03-01 12:00:00")"
datafile set "$DATA" 6 float 7
datafile set "$DATA" 7 float -5
datafile set "$DATA" 26 int -1
"$TKSSIM" advance 10d
out=$("$TICKSMITH" A)
expect_eq "$(echo "$out" | sed -n 1p)" "Following this machine's time zone: UTC-5, daylight time now (EDT)." \
  "ten days on: the zone followed"
expect_eq "$(echo "$out" | tail -n 1)" "The amount of system clock adjustment was 10.4 seconds." "ten days on: the amount"
expect_near "$(sim_value system_error)" 0 0.01 "ten days on: the system clock"
expect_near "$(python3 -c "print($(sim_value rtc_error) + $(datafile get "$DATA" 9 float))")" 0 0.01 \
  "ten days on: the RTC and the fraction carried"
expect_eq "$(datafile get "$DATA" 6 float)" "8.0" "ten days on: mode in the data file"
expect_eq "$(tr -d '\r' <"$TKS/history.tks" | sed -E 's/.* (Auto( Mode)?)$/\1/' | paste -sd'|')" "Auto" \
  "ten days on: history labels"
echo "automatic change on a Universal-time PC: all cases passed"
