#!/usr/bin/env bash
# Makes the example of tksreport in docs/: a month on the simulated PC, the way a user would spend
# it. The PC's clocks gain 23 ppm and start 2.4 s ahead; history recording is on. Day 0 a
# time-service call and F5 start the measurement; day 7 a call and F8 compute the factor;
# ticksmith A corrects the clock every day; days 14, 21 and 30 a call is applied with F2. Each call
# stores its correction in the data file as tksmodem does, and ticksmith offers it as the display
# offset; the correction is the simulated DOS clock's error to the millisecond.
# Writes docs/tksreport-month.txt, .json and .svg.
#   bash docs/tksreport-month.sh [BUILD_DIR]
DOCS=$(cd "$(dirname "$0")" && pwd)
source "$DOCS/../tests/e2e/lib.sh" "${1:-$DOCS/../build}"
source "$DOCS/../tests/e2e/tmux_lib.sh"
TKSSIM="$BUILD/tkssim"
TICKSMITH="$BUILD/ticksmith"
export TKS="$WORK/ticksmith"
mkdir "$TKS"

# call KEY: the time service's correction stored, then applied in ticksmith with KEY (F5 keeps the
# factor it finds).
call() {
  datafile set "$TKS/tksdata.dat" 27 float \
    "$(python3 -c "import sys; print(round(-float(sys.argv[1]), 3))" "$(sim_value dos_error)")"
  tmux_run "clear; $TICKSMITH"
  tmux_wait_for "Press any key to continue..."
  tmux_keys x
  tmux_wait_for "< SYSTEM TIME"
  tmux_apply_adjustment "$1"
  tmux_quit_ticksmith
}

daily_auto() {  # daily_auto DAYS
  local d
  for d in $(seq "$1"); do
    "$TKSSIM" advance 1d
    "$TICKSMITH" A >/dev/null
  done
}

"$TKSSIM" new --at "1998-11-02 10:00:00" --zone -5 --rtc-drift 23 --dos-drift 23 --rtc-offset 2.4 --dos-offset 2.4
"$TICKSMITH" A >/dev/null  # the data file: type 2 with the RTC, no measurement yet
datafile set "$TKS/tksdata.dat" 26 int -1  # Setup h: history recording on

tmux_start
call F5
daily_auto 7
call F8
daily_auto 7
call F2
daily_auto 7
call F2
daily_auto 9
call F2

cd "$WORK"
"$BUILD/tksreport" --svg "$DOCS/tksreport-month.svg" ticksmith >"$DOCS/tksreport-month.txt"
"$BUILD/tksreport" --json ticksmith >"$DOCS/tksreport-month.json"
echo "docs/tksreport-month.txt, .json, .svg written"
