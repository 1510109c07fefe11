# The interactive ticksmith in tmux on a simulated PC whose system clock counts Universal time
# (tkssim new --utc), in New York a few minutes before the spring change of 2026 and then in the
# repeated hour of the autumn: Mode s, d, u and l, a new longitude, both changes of daylight
# saving, travel and a new zone of the machine each change only how the clock is shown (the
# frame's mode, the SYSTEM TIME line), never the system clock, and write no history line; F4 of a
# 2-second offset moves it by exactly that.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
TKSSIM="$BUILD/tkssim"

require_zones America/New_York Europe/London

MENU_HINT="Select items by lower case letters. Press <F1> for Help. Press <Esc> to quit."
DISPLAY_ITEM="b  Turn second beep ON and OFF."
MODE_ITEM="u  Universal: time of the Greenwich meridian."
SETUP_ITEM="l  Enter geographic longitude for local mean time..."
UTILITIES_ITEM="a  Perform automatic clock adjustment."
DATA="$WORK/tksdata.dat"

# 06:58:00.5 UTC: the system clock half a second ahead. A New York user's data file: standard
# time, zone -5, longitude -72.5, history on.
"$TKSSIM" new --utc --tz America/New_York --at "2026-03-08 01:58:00" --no-rtc --dos-offset 0.5 >/dev/null
"$BUILD/ticksmith" A >/dev/null
datafile set "$DATA" 7 float -5
datafile set "$DATA" 8 float -72.5
datafile set "$DATA" 26 int -1
rm -f "$WORK/history.tks"

# The mode named in the frame's top border and the SYSTEM TIME's hours, minutes and seconds.
shown_mode() { tmux_row 2 | python3 -c "import sys; print(sys.stdin.read()[45:57].strip(' ═'))"; }
shown_time() {
  tmux_row 3 | python3 -c "
import sys
r = sys.stdin.read()
print('%d:%02d:%02d' % (int(r[46:48]), int(r[49:51]), int(r[52:54])))"
}
# expect_shown WHAT MODE TIME: waits until the frame shows the mode and the SYSTEM TIME line the
# time, then checks that the system clock has not moved.
expect_shown() {
  local deadline=$((SECONDS + TMUX_WAIT))
  until [ "$(shown_mode)" = "$2" ] && [ "$(shown_time)" = "$3" ]; do
    ((SECONDS < deadline)) || { tmux_dump; fail "$1: the frame shows [$(shown_mode)] [$(shown_time)], expected [$2] [$3]"; }
    sleep 0.05
  done
  expect_eq "$(sim_value system_error)" "+0.500" "$1: the system clock's error"
}
# open_menu LETTER ITEM: selects a menu and waits for its panel. The main loop discards a key typed
# before it looks for the next one (type-ahead); the letter is sent again until the panel shows,
# which selecting a menu twice does no harm. Once it shows, the loop has taken every key before.
open_menu() {
  local deadline=$((SECONDS + TMUX_WAIT)) again
  until tmux_screen | grep -qF -- "$2"; do
    ((SECONDS < deadline)) || { tmux_dump; fail "the menu with [$2] did not open"; }
    tmux_keys "$1"
    again=$((SECONDS + 1))
    until tmux_screen | grep -qF -- "$2" || ((SECONDS >= again)); do sleep 0.05; done
  done
}
# notice TEXT: the zone notice on row 22, then a key to go on.
notice() {
  tmux_wait_row 22 "Following this machine's time zone: $1."
  tmux_keys x
  tmux_wait_gone "Following this machine's time zone"
}

tmux_start
tmux_run "$BUILD/ticksmith"
tmux_wait_for "Press any key to continue..."
tmux_keys x
tmux_wait_for "$MENU_HINT"
expect_shown "at the start" Standard 1:58:00

# --- Mode d in winter: the zone has standard time, and says so; u, l, a new longitude, s.
open_menu M "$MODE_ITEM"
tmux_keys d
notice "UTC-5, standard time now (EST)"
expect_shown "Mode d in winter" Standard 1:58:00
# The notice came while the key was dealt with, before the loop discards what was typed ahead.
open_menu D "$DISPLAY_ITEM"
open_menu M "$MODE_ITEM"
tmux_keys u
expect_shown "Mode u" Universal 6:58:00
tmux_keys l
expect_shown "Mode l at -72.5 degrees" "Local Mean" 2:08:00
open_menu S "$SETUP_ITEM"
tmux_keys l
tmux_wait_row 16 "The longitude stored now is  -72.50"
tmux_run -71.1
tmux_wait_for "$SETUP_ITEM"
expect_shown "Local Mean at -71.1 degrees" "Local Mean" 2:13:36
open_menu M "$MODE_ITEM"
tmux_keys s
expect_shown "Mode s" Standard 1:58:00

# --- The change of daylight saving time: three minutes on, at the next key the clock is shown in
# the zone's daylight time.
"$TKSSIM" advance 3m
tmux_keys D
notice "UTC-5, daylight time now (EDT)"
expect_shown "after the spring change" Daylight 3:01:00

# --- Travel: the machine's zone decides; then the machine's zone becomes London's.
open_menu U "$UTILITIES_ITEM"
tmux_keys t
tmux_wait_row 12 "Local time on this machine follows its time zone setting:"
expect_eq "$(tmux_row 13)" "  UTC-5, daylight time now (EDT)." "travel: the zone"
tmux_keys x
tmux_wait_for "$UTILITIES_ITEM"
expect_shown "after travel" Daylight 3:01:00
"$TKSSIM" tz Europe/London
tmux_keys x
notice "UTC+0, standard time now (GMT)"
expect_shown "in London" Standard 7:01:00
open_menu S "$SETUP_ITEM"
tmux_keys z
tmux_wait_row 18 "This machine's time zone decides: UTC+0, standard time now (GMT)."
tmux_keys x
tmux_wait_for "$SETUP_ITEM"

# --- Home again, and on to the autumn: 01:30 comes twice on 1 November, first in daylight time,
# then an hour later in standard time, and neither move of the shown time moves the clock.
"$TKSSIM" tz America/New_York
"$TKSSIM" advance 20557740s  # 05:30 UTC
tmux_keys x
notice "UTC-5, daylight time now (EDT)"
expect_shown "01:30 EDT" Daylight 1:30:00
open_menu M "$MODE_ITEM"
tmux_keys d
open_menu D "$DISPLAY_ITEM"  # d dealt with: nothing on the screen says so
expect_shown "Mode d in summer" Daylight 1:30:00
"$TKSSIM" advance 1h
tmux_keys x
notice "UTC-5, standard time now (EST)"
expect_shown "01:30 EST, the hour again" Standard 1:30:00

# --- A correction: an offset of two seconds, then F4. Only this moves the clock.
[ ! -s "$WORK/history.tks" ] || fail "a history line before any correction: $(cat "$WORK/history.tks")"
open_menu D "$DISPLAY_ITEM"
# One key at a time: the main loop discards what was typed ahead.
tmux_keys Left
tmux_wait_row 6 "╠═══════════════════════════════════════════════════██═════════════════════════╣"
tmux_keys Up
tmux_wait_for " 1.0 seconds  < ADJUSTMENT"
tmux_keys Up
tmux_wait_for " 2.0 seconds  < ADJUSTMENT"
tmux_keys C
tmux_wait_for "F4 Adjust clock"
tmux_keys F4
deadline=$((SECONDS + TMUX_WAIT))
until [ "$(sim_value system_error)" = "+2.500" ]; do
  ((SECONDS < deadline)) || fail "F4: the system clock's error is $(sim_value system_error), expected +2.500"
  sleep 0.05
done
expect_eq "$(tr -d '\r' <"$WORK/history.tks" | sed -E 's/.* //')" "F4" "the history's one line"
tmux_wait_for " 0.0 seconds  < ADJUSTMENT"

tmux_keys Escape
tmux_wait_for "Esc. Quit, return to DOS."
tmux_keys Escape
tmux_wait_prompt
expect_eq "$(datafile get "$DATA" 6 float)" "-1.0" "the mode stored"
expect_eq "$(datafile get "$DATA" 7 float)" "-5.0" "the zone stored"
expect_eq "$(datafile get "$DATA" 8 float)" "-71.1" "the longitude stored"
expect_eq "$(sim_value system_error)" "+2.500" "the system clock at the end"
echo "modes on a Universal-time PC: ok"
