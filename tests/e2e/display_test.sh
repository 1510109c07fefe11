# The live display of ticksmith on a simulated PC in frozen time: the time lines of a known time,
# the day difference and offset after the step keys and direct entry, the names of the time modes
# on the frame, the Julian decimal, freezing, the tick tone, and a time moved from outside.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
TKSSIM="$BUILD/tkssim"

# A type-1 PC without an RTC keeps frozen time exactly where it was put: nothing in the start
# sequence waits on a clock. The data file comes from a first Auto run; U.S. Eastern time. The
# DOS clock shows whole timer ticks (18.2 a second): at 14:05:03.05 it shows 14:05:03.04.
"$TKSSIM" new --at "1999-12-31 14:05:03.05" --no-rtc
"$BUILD/ticksmith" A >/dev/null
datafile set "$TKS/tksdata.dat" 7 float -5
datafile set "$TKS/tksdata.dat" 8 float -72.5
"$TKSSIM" new --at "1999-12-31 14:05:03.05" --no-rtc

tmux_start
tmux_run "$BUILD/ticksmith"
tmux_wait_for "Press any key"
tmux_keys Enter
tmux_wait_for "< SYSTEM TIME"

expect_eq "$(tmux_row 2)" "╔════════════════════════════════════════════ Standard ════════════════════════╗" "clock mode name"
expect_eq "$(tmux_row 3)" "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :3 .0         < SYSTEM TIME ║" "system time"
expect_eq "$(tmux_row 5)" "║                    0 days                          0.0 seconds  < ADJUSTMENT ║" "no adjustment"
expect_eq "$(tmux_row 6)" "╠══════════════════════════════════════════════════════█═══════════════════════╣" "step bar at tenths"
expect_eq "$(tmux_row 7)" "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :3 .0    < ADJUSTED DISPLAY ║" "adjusted display"
expect_eq "$(tmux_row 8)" "╚════════════════════════════════════════════ Standard ════════════════════════╝" "display mode name"

# The main loop discards keys typed while it redraws, so each key is sent once the screen shows
# the one before it took effect.
BAR_TENTHS="╠══════════════════════════════════════════════════════█═══════════════════════╣"
BAR_SECONDS="╠═══════════════════════════════════════════════════██═════════════════════════╣"
BAR_MINUTES="╠════════════════════════════════════════════════██════════════════════════════╣"
BAR_HOURS="╠═════════════════════════════════════════════██═══════════════════════════════╣"
BAR_DAY="╠═══════════════════════════════════════██═════════════════════════════════════╣"
BAR_WEEK="╠═════════════════════════███══════════════════════════════════════════════════╣"
press() {  # press KEY ROW TEXT: the key, then wait until the row reads the text
  tmux_keys "$1"
  tmux_wait_row "$2" "$3"
}

# Four steps left is the day; Up adds one to the adjusted display: New Year's Day.
press Left 6 "$BAR_SECONDS"
press Left 6 "$BAR_MINUTES"
press Left 6 "$BAR_HOURS"
press Left 6 "$BAR_DAY"
press Up 5 "║                    1 days                     86,400.0 seconds  < ADJUSTMENT ║"
expect_eq "$(tmux_row 7)" "║ Julian Day 2,451,545    Sat   2000-1 -1     14:5 :3 .0    < ADJUSTED DISPLAY ║" "a day on"
expect_eq "$(tmux_row 3)" "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :3 .0         < SYSTEM TIME ║" "system time stays"

# 8 adds a hundred steps; Right from the tenths wraps round to the week.
press 8 5 "║                  101 days                  8,726,400.0 seconds  < ADJUSTMENT ║"
# The keypad's 2 and 8 in application keypad mode (ESC O r, ESC O x) are the digits 2 and 8.
tmux_cmd send-keys -t main -l $'\eOr'
tmux_wait_row 5 "║                    1 days                     86,400.0 seconds  < ADJUSTMENT ║"
tmux_cmd send-keys -t main -l $'\eOx'
tmux_wait_row 5 "║                  101 days                  8,726,400.0 seconds  < ADJUSTMENT ║"
press Right 6 "$BAR_HOURS"
press Right 6 "$BAR_MINUTES"
press Right 6 "$BAR_SECONDS"
press Right 6 "$BAR_TENTHS"
press Right 6 "$BAR_WEEK"
press Down 5 "║                   94 days                  8,121,600.0 seconds  < ADJUSTMENT ║"
expect_eq "$(tmux_row 7)" "║ Julian Day 2,451,638    Mon   2000-4 -3     14:5 :3 .0    < ADJUSTED DISPLAY ║" "a week back"

# Universal time is five hours on; the name under the adjusted display says so until a step key.
press u 8 "╚════════════════════════════════════════════ Universal ═══════════════════════╝"
expect_eq "$(tmux_row 5)" "║                    0 days                     18,000.0 seconds  < ADJUSTMENT ║" "Universal shift"
expect_eq "$(tmux_row 7)" "║ Julian Day 2,451,544    Fri   1999-12-31    19:5 :3 .0    < ADJUSTED DISPLAY ║" "Universal time"
expect_eq "$(tmux_row 2)" "╔════════════════════════════════════════════ Standard ════════════════════════╗" "the clock's mode"
press l 8 "╚════════════════════════════════════════════ Local Mean ══════════════════════╝"
expect_eq "$(tmux_row 5)" "║                    0 days                        600.0 seconds  < ADJUSTMENT ║" "Local Mean shift"
press d 8 "╚════════════════════════════════════════════ Daylight ════════════════════════╝"
press Up 8 "╚════════════════════════════════════════════ Standard ════════════════════════╝"
expect_eq "$(tmux_row 5)" "║                    7 days                    608,400.0 seconds  < ADJUSTMENT ║" "a week on a daylight shift"

# Direct entry in days.
tmux_keys e
tmux_wait_for "e.g. 475d for 475 days:"
expect_eq "$(tmux_row 12)" "Enter adjustment in seconds (default), or other units, as follows:" "entry help"
expect_eq "$(tmux_row 18)" "'y'for years (365 days)," "entry help, last line"
tmux_cmd send-keys -t main -l "475d"
tmux_keys Enter
tmux_wait_row 5 "║                  475 days                 41,040,000.0 seconds  < ADJUSTMENT ║"
expect_eq "$(tmux_row 7)" "║ Julian Day 2,452,019    Thu   2001-4 -19    14:5 :3 .0    < ADJUSTED DISPLAY ║" "475 days on"
tmux_wait_for "Direction keys are now enabled"  # the menu is back over the dialog
tmux_keys e
tmux_wait_for "e.g. 475d for 475 days:"
tmux_keys Enter
tmux_wait_row 5 "║                    0 days                          0.0 seconds  < ADJUSTMENT ║"

# The Julian decimal: 14:05:03 Eastern Standard Time is 19:05:03 UT, 0.295174 of a day after the
# noon that began Julian day 2,451,544.
press j 3 "║     2,451,544.295174    Fri   1999-12-31    14:5 :3 .0         < SYSTEM TIME ║"
expect_eq "$(tmux_row 7)" "║     2,451,544.295174    Fri   1999-12-31    14:5 :3 .0    < ADJUSTED DISPLAY ║" "Julian decimal"
press j 3 "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :3 .0         < SYSTEM TIME ║"

# A time moved from outside shows at once; frozen, the display keeps its time until it restarts.
# 10 s on, the DOS clock shows 14:05:13.04.
"$TKSSIM" advance 10
tmux_wait_row 3 "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :13.0         < SYSTEM TIME ║"
# Step keys still work while frozen; the pass after Down runs after the advance.
tmux_keys Space
press Up 5 "║                    7 days                    604,800.0 seconds  < ADJUSTMENT ║"
"$TKSSIM" advance 10
press Down 5 "║                    0 days                          0.0 seconds  < ADJUSTMENT ║"
expect_eq "$(tmux_row 3)" "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :13.0         < SYSTEM TIME ║" "frozen display"
press Space 3 "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :23.0         < SYSTEM TIME ║"

# The tick tone: 880 Hz on the second it starts in (at 23.03), and on each new second seen in its
# first 0.08 s (24.02, 25.01); 1318 Hz on every fifth second; none at 25.51.
# With the tone on only the adjusted display is refreshed: the system time and the adjustment
# keep what they showed when it was switched on, though the frame is drawn again for the key.
press b 7 "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :23.0    < ADJUSTED DISPLAY ║"
expect_eq "$(tmux_row 3)" "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :23.0         < SYSTEM TIME ║" "tone on"
expect_eq "$(tmux_row 5)" "║                    0 days                          0.0 seconds  < ADJUSTMENT ║" "tone on"
"$TKSSIM" advance 1
tmux_wait_for "14:5 :24.0    < ADJUSTED DISPLAY"
"$TKSSIM" advance 1
tmux_wait_for "14:5 :25.0    < ADJUSTED DISPLAY"
"$TKSSIM" advance 0.5
tmux_wait_for "14:5 :25.5    < ADJUSTED DISPLAY"
expect_eq "$(tmux_row 3)" "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :23.0         < SYSTEM TIME ║" "system time held"
expect_eq "$("$TKSSIM" tones)" $'880 55\n880 55\n1318 55' "tick tones"

# The Mode menu: the clock itself goes to Daylight time, and the names follow.
press M 8 "╚══════════════════════════════════════════════════════════════════════════════╝"
press d 2 "╔════════════════════════════════════════════ Daylight ════════════════════════╗"
# 14:05:25.51 an hour on is 15:05:25.51, which the tick that shows 15:05:25.48 holds.
tmux_wait_for "15:5 :25.4         < SYSTEM TIME"
expect_eq "$(tmux_row 5)" "║                    0 days                          0.0 seconds  < ADJUSTMENT ║" "offset cleared"
press D 12 "║ b  Turn second beep ON and OFF.                                              ║"
press s 8 "╚════════════════════════════════════════════ Standard ════════════════════════╝"
expect_eq "$(tmux_row 5)" "║                    0 days                     -3,600.0 seconds  < ADJUSTMENT ║" "back to Standard"

tmux_keys Escape
tmux_wait_for "Esc. Quit, return to DOS."
tmux_keys Escape
tmux_wait_prompt
