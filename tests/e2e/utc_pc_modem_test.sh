# tksmodem against actssim on a simulated PC whose system clock counts Universal time (tkssim new
# --utc), in New York in July and in January, with the data file a New York user makes (zone -5,
# standard time): the call compares the system clock with the service's Universal time, so the
# PC's 2.5 s come out in either season, whatever the zone's daylight time or the file's mode.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"

require_zones America/New_York
modem_server

# The calls side by side: noon EDT and noon EST.
declare -A at_of=([july]="2026-07-15 11:00:00" [january]="2026-01-15 12:00:00")
for season in july january; do
  new_case "$season" -5 --utc --tz America/New_York --at "${at_of[$season]}"
  start_actssim "$season"
  start_tksmodem "$season"
done
for season in july january; do
  wait_ended "$season" 45
  expect_correction "$season"
  expect_eq "$(TKS_SIM="$WORK/$season/tkssim.dat" "$TKSSIM" show | sed -n 's/^system_error=//p')" "-2.500" \
    "$season: the call moved no clock"
done
echo "tksmodem on a Universal-time PC: ok"
