# The README's worked example as a newcomer follows it: its shell blocks are typed into a shell as
# they stand (all but the build line: this test runs on a build), and the interactive steps
# between them are the keys the text names. The clock must end corrected.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
TMUX_WAIT=60

# block NAME: the lines of the indented block after "<!-- readme-test: NAME -->".
block() {
  awk -v name="$1" '
    $0 == "<!-- readme-test: " name " -->" { inside = 1; next }
    inside && /^    / { print substr($0, 5); next }
    inside { exit }' "$SOURCE/README.md"
}
# type_block NAME: each line into the pane's shell, then a marker to wait for.
type_block() {
  local line lines
  lines=$(block "$1")
  [ -n "$lines" ] || fail "the README has no block $1"
  while IFS= read -r line; do
    case "$line" in cmake\ *) continue ;; esac  # the build is this test's own starting point
    # One line at a time, as a reader pastes and waits: a line typed while the one before still
    # runs would be echoed into its output.
    tmux_run "$line"
    tmux_wait_prompt
  done <<<"$lines"
  # The marker as the shell prints it, not as it was typed.
  tmux_run "echo end-of-$1-\$((6 * 7))"
  tmux_wait_for "end-of-$1-42"
}

# A clone of our own: "build/" is the build directory under test, $HOME a fresh one.
mkdir -p "$WORK/clone" "$WORK/home"
ln -s "$BUILD" "$WORK/clone/build"
unset TKS TKS_CLOCK
tmux_start
tmux_cmd set-option -g history-limit 5000
tmux_run "cd '$WORK/clone' && export HOME='$WORK/home' && clear"

# A session as the text tells it: start, any key, (the first time S h D: history on, back to the
# Display menu), m (the call), any key, C and the function key, then Esc Esc once the clock change
# has been applied (keys typed before the next turn of the main loop are discarded).
measure_with() {  # measure_with F5|F8
  tmux_run "build/ticksmith"
  if [ "$1" = F5 ]; then
    tmux_wait_for "Press any key to continue..."
    tmux_keys x
    tmux_wait_for "< SYSTEM TIME"
    tmux_keys S
    tmux_wait_for "h  [ ] Maintain record of clock adjustment history..."
    tmux_keys h
    tmux_wait_for "h  [X] Maintain record of clock adjustment history..."
    tmux_keys D
    tmux_wait_for "m  Use modem to call the Automated Computer Time Service operated by NIST."
    tmux_keys m
    tmux_wait_for "Adjustment stored for use by TICKSMITH:"
    tmux_wait_for "Press any key to continue..."
  else
    tmux_call_time_service
  fi
  tmux_keys x
  tmux_wait_for "< SYSTEM TIME"
  tmux_keys C
  tmux_wait_for "$1"
  tmux_keys "$1"
  if [ "$1" = F5 ]; then
    tmux_wait_for "Enter new value or press <Enter> alone for no change:"
    tmux_keys Enter  # keeps the factor
  fi
  tmux_wait_for " 0.0 seconds  < ADJUSTMENT"
  tmux_quit_ticksmith
  tmux_run "clear"
}

type_block setup
# The PC the reader made runs four times as fast from here on, beside the reader's shell (tkssim
# goes on from where the PC stands): the two calls' lines come once a second of the PC's clock,
# so each call takes a quarter of its real time, and what is checked does not change.
TKS_SIM="$WORK/home/tks-example/tkssim.dat" "$BUILD/tkssim" time real --speed 4
measure_with F5  # the time service's correction, applied; the measurement starts
type_block month
measure_with F8  # a month's correction, applied; the factor from it

factor=$(datafile get "$WORK/home/tks-example/tksdata.dat" 3 float)
expect_near "$factor" -20000 200 "the measured adjustment factor (50 ppm fast)"

type_block daily
errors=$(tmux_cmd capture-pane -p -S -200 -t main | grep -o 'rtc_error=[-+0-9.]*' | sed 's/^rtc_error=//')
expect_eq "$(echo "$errors" | wc -l)" 2 "two readings of the RTC's error: [$errors]"
expect_near "$(echo "$errors" | head -n 1)" 4.32 0.6 "the RTC's error a day after the measurement"
expect_near "$(echo "$errors" | tail -n 1)" 0 1.0 "the RTC's error after ticksmith A"
tmux_cmd capture-pane -p -S -200 -t main | grep -qF "The amount of system clock adjustment was -4.3 seconds." ||
  fail "ticksmith A's report: $(tmux_cmd capture-pane -p -S -200 -t main)"
# History was switched on before the measurement, as the text says: every correction has its line,
# for tksreport.
labels=$(tr -d '\r' <"$WORK/home/tks-example/history.tks" | awk '{print $NF}' | paste -sd' ')
expect_eq "$labels" "F5 F8 Auto" "the history's lines"
echo "readme: the worked example corrects the clock"
