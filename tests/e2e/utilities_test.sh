#!/usr/bin/env bash
# The Utilities and Setup dialogs and the help text, driven through the menus of the real ticksmith
# in tmux on a simulated PC: each dialog's screen, the clock move of travel, the history viewer, and
# a colour change that restarts at the banner in the new colours. The settings must reach the data
# file when the program quits.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"

DOCS="$(cd "$(dirname "$0")/../../docs" && pwd)/tks550.txt"
cp "$DOCS" "$WORK/tks550.txt"
"$BUILD/tkssim" new --at "1998-11-05 14:05:03" --zone -5 >/dev/null

MENU_HINT="Select items by lower case letters. Press <F1> for Help. Press <Esc> to quit."
UTILITIES_ITEM="a  Perform automatic clock adjustment."
SETUP_ITEM="l  Enter geographic longitude for local mean time..."

# The menu's first item shows again once a dialog has returned and the loop has redrawn.
open_menu() {  # open_menu LETTER ITEM-TEXT
  tmux_keys "$1"
  tmux_wait_for "$2"
}

# The pane with its colours, for the checks of the colour scheme.
coloured_rows() {  # coloured_rows FIRST LAST
  tmux_cmd capture-pane -t main -p -e | sed -n "$1,$2p"
}

tmux_start
tmux_run "$BUILD/ticksmith"
tmux_wait_for "Press any key to continue..."
tmux_keys x
tmux_wait_for "$MENU_HINT"

# --- The help text pages with PageDown and numbers its screens.
tmux_keys F1
tmux_wait_row 1 "                    TICKSMITH 5.50  -  a super accurate system clock"
tmux_wait_for "to exit.      Screen 1"
tmux_keys NPage
tmux_wait_for "to exit.      Screen 2"
tmux_keys Escape
tmux_wait_for "$MENU_HINT"

# --- The days-between-dates calculator: a difference, then the remembered entries and a refusal.
open_menu U "$UTILITIES_ITEM"
tmux_keys d
tmux_wait_for "Enter the first date (YYYY MM DD):"
tmux_run "1998 11 5"
tmux_wait_for "Enter the second date (YYYY MM DD) or number of days:"
tmux_run "1999 1 1"
tmux_wait_row 15 "Difference in days is: 57"
tmux_keys x
tmux_wait_for "$UTILITIES_ITEM"

tmux_keys d
tmux_wait_row 12 "The first date is: 1998 11 5"
tmux_keys Enter
tmux_wait_row 14 "The second date or number of days is: 1999 1 1"
tmux_run "2147483648"  # no 32-bit number of days
# In frozen time the second of "Incorrect input..." passes at once; the entry is wiped and asked
# for afresh, the first date stays.
tmux_wait_row 14 "Enter the second date (YYYY MM DD) or number of days:"
expect_eq "$(tmux_row 12)" "The first date is: 1998 11 5" "first date after the refusal"
expect_eq "$(tmux_row 15)" "" "row 15 after the refusal"
tmux_keys Enter
tmux_wait_for "$UTILITIES_ITEM"

# --- History recording on, then travel three zones east: the clock moves three hours forward.
open_menu S "$SETUP_ITEM"
tmux_keys h
tmux_wait_for "h  [X] Maintain record of clock adjustment history..."
dos_before=$(sim_value dos_error)
rtc_before=$(sim_value rtc_error)
open_menu U "$UTILITIES_ITEM"
tmux_keys t
tmux_wait_for "Enter the number of time zone lines crossed:"
tmux_run 3
tmux_wait_for "Answer E(astward), W(estward) or anything else for negative :"
tmux_keys Enter
tmux_wait_for "$UTILITIES_ITEM"
moved() { python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$1" "$2"; }
expect_near "$(moved "$(sim_value dos_error)" "$dos_before")" 10800 0.1 "the DOS clock's move by travel"
expect_near "$(moved "$(sim_value rtc_error)" "$rtc_before")" 10800 0.01 "the RTC's move by travel"

# --- The history viewer shows the travel's line.
tmux_keys h
tmux_wait_for "to exit.      Screen 1"
tmux_screen | grep -q "Travel$" || { tmux_dump; fail "no Travel line in the history viewer"; }
tmux_keys Escape
tmux_wait_for "$UTILITIES_ITEM"

# --- The information screen of this new type-2 file: the travel moved the measurement's times.
tmux_keys v
tmux_wait_row 12 "Initial clock measurement date and time (F5): -4713-11-24  3:0:0"
tmux_wait_row 21 "The adjustment factor is:  1D+300"
tmux_keys x
tmux_wait_for "$UTILITIES_ITEM"

# --- Time zone, longitude and battery-clock command.
open_menu S "$SETUP_ITEM"
tmux_keys z
tmux_wait_row 17 "The time zone selected now is   3.00"
tmux_run 1
tmux_wait_for "$SETUP_ITEM"

tmux_keys l
tmux_wait_row 16 "The longitude stored now is    0.00"
tmux_run 13.4
tmux_wait_for "$SETUP_ITEM"

tmux_keys c
tmux_wait_row 16 "The command stored now is ''."
tmux_run "/usr/local/bin/getclock"
tmux_wait_for "$SETUP_ITEM"

tmux_keys l
tmux_wait_row 16 "The longitude stored now is   13.40"
tmux_keys Enter
tmux_wait_for "$SETUP_ITEM"

# --- The colour sampler draws each sample in its colours (102: blue on green); 1407 restarts at the
# banner in yellow on light grey, and the Display menu is selected again.
tmux_keys s
tmux_wait_row 18 "The present color scheme number is  1001 ."
row5=$(coloured_rows 5 5)
[[ "$row5" == *$'\e[42m'* && "$row5" == *$'\e[34m*******102'* ]] ||
  fail "sample 102 not drawn blue on green: $(printf '%q' "$row5")"
tmux_run 1407
tmux_wait_for "FOR SUPER ACCURATE SYSTEM CLOCK"
tmux_wait_for "Press any key to continue..."
# The capture names a colour only where it changes: the whole restarted screen is in the new
# pair, and nothing of the old light green on blue is left.
banner=$(coloured_rows 1 25)
[[ "$banner" == *$'\e[93m'* && "$banner" == *$'\e[47m'* && "$banner" != *$'\e[44m'* ]] ||
  fail "the banner is not yellow on light grey: $(printf '%q' "$banner")"
tmux_keys x
tmux_wait_for "b  Turn second beep ON and OFF."

# --- Quit: the settings reach the data file, and the terminal is left as it was.
tmux_keys Escape
tmux_wait_for "Esc. Quit, return to DOS."
tmux_keys Escape
tmux_wait_prompt
expect_eq "$(tmux_terminal_state)" "alternate=0 cursor=1 keypad=0 cursor_keys=0 mouse=0" "terminal state"

DATA="$WORK/tksdata.dat"
expect_eq "$(datafile get "$DATA" 7 float)" "1.0" "time zone"
expect_eq "$(datafile get "$DATA" 8 float)" "13.4" "longitude"
expect_eq "$(datafile get "$DATA" 20 float)" "1407.0" "colour scheme"
expect_eq "$(datafile get "$DATA" 26 int)" "-1" "history recording"
expect_eq "$(dd if="$DATA" bs=8 skip=12 count=4 status=none | tr -d '\0' | sed 's/ *$//')" \
  "/usr/local/bin/getclock" "battery-clock command"
grep -q "Travel" "$WORK/history.tks" || fail "no Travel line in history.tks"
echo "utilities: ok"
