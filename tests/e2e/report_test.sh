# tksreport on a history written by real runs on the simulated PC: a clock that gains 23 ppm,
# measured with F5 and F8 a month apart against the time service's corrections, corrected daily
# by ticksmith A; then a new measurement started with a factor typed 5 ppm off (18 ppm), two
# time-service corrections applied with F4 after ticksmith A, a log rotated to history.old and a
# damaged line. The report must find the rate, the 5 ppm, every readable line, and change
# nothing; the picture must be well-formed SVG with one step per readable history line.
# TKS_REPORT_KEEP=DIR keeps the two reports, the picture and the table there.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
TKSSIM="$BUILD/tkssim"
TICKSMITH="$BUILD/ticksmith"
REPORT="$BUILD/tksreport"
DRIFT_PPM=23
TYPED_PPM=18
# The TKS directory holds only what the programs put there; the report's files go beside it.
export TKS="$WORK/tks"
mkdir "$TKS"

quit_ticksmith() {
  tmux_keys Escape
  tmux_wait_for "Esc. Quit"
  tmux_keys Escape
  tmux_wait_prompt
}

# time_service_correction KEY [FACTOR]: the correction the time service would find (the DOS
# clock's error, read once ticksmith has started and set the DOS clock from the RTC), entered as
# the display offset and applied with KEY; F5 then takes FACTOR, or keeps the stored one.
time_service_correction() {
  tmux_run "clear; $TICKSMITH"
  tmux_wait_for "Press any key to continue..."
  local offset
  offset=$(python3 -c "import sys; print(f'{-float(sys.argv[1]):.3f}')" "$(sim_value dos_error)")
  tmux_keys x
  tmux_wait_for "< SYSTEM TIME"
  tmux_keys e
  tmux_wait_for "e.g. 475d for 475 days:"
  tmux_cmd send-keys -t main -l -- "$offset"
  tmux_keys Enter
  tmux_wait_gone "e.g. 475d for 475 days:"
  tmux_wait_for "< SYSTEM TIME"
  tmux_keys C
  tmux_wait_for "$1 Adjust clock"
  tmux_keys "$1"
  if [ "$1" = F5 ]; then
    tmux_wait_for "Enter new value or press <Enter> alone for no change:"
    [ -z "${2:-}" ] || tmux_cmd send-keys -t main -l -- "$2"
    tmux_keys Enter
  fi
  tmux_wait_for " 0.0 seconds  < ADJUSTMENT"
  quit_ticksmith
}

daily_auto() {  # daily_auto DAYS: a day passes, ticksmith A corrects
  local d
  for d in $(seq "$1"); do
    "$TKSSIM" advance 1d
    "$TICKSMITH" A >/dev/null
  done
}

# A number from the report: the first match of a sed expression with one group.
report_number() {  # report_number FILE SED-REGEX
  sed -n "s/$2/\1/p" "$1" | head -n 1
}

# The files of the TKS directory, byte for byte, and their names, types and modes.
tks_fingerprint() {
  (cd "$TKS" && ls -lA --time-style=+%s | awk '{print $1, $5, $6, $7}' && md5sum ./*)
}

"$TKSSIM" new --at "1998-11-05 03:00:00" --zone -5 --rtc-drift $DRIFT_PPM --dos-drift $DRIFT_PPM --rtc-offset 2.4 \
  --dos-offset 2.4
"$TICKSMITH" A >/dev/null  # the data file: type 2 with the RTC, no measurement
datafile set "$TKS/tksdata.dat" 26 int -1

# A data file without a measurement, and no history yet.
"$REPORT" >"$WORK/report0.txt" || fail "a report without a measurement: status $?"
grep -qF "No measurement yet (adjustment factor 1E+300)" "$WORK/report0.txt" || fail "no measurement: $(cat "$WORK/report0.txt")"
grep -qF "History recording is on, but no clock change has been recorded yet." "$WORK/report0.txt" ||
  fail "empty history: $(cat "$WORK/report0.txt")"

tmux_start
time_service_correction F5  # day 0: the clock set right, the measurement starts
daily_auto 30               # the factor is still 1E+300: practically nothing applied
time_service_correction F8  # day 30: the month's drift, the factor from it
expect_near "$(datafile get "$TKS/tksdata.dat" 3 float)" "$(python3 -c "print(-1e6 / $DRIFT_PPM)")" 100 "the measured factor"
daily_auto 15
mv "$TKS/history.tks" "$TKS/history.old"  # as the viewer moves a log grown too long
daily_auto 15

# Day 60: the rate the report gives is the simulator's drift.
"$REPORT" >"$WORK/report60.txt" || fail "the day-60 report: status $?"
rate=$(report_number "$WORK/report60.txt" '.*: the clock gains \([0-9.]*\) ppm.*')
expect_near "$rate" $DRIFT_PPM 0.1 "the rate (report: $(cat "$WORK/report60.txt"))"
grep -qE "Factor computed 1998-12-0[45] [0-9:]+ \(F8\), over 30\.00 days, with -59\.[0-9]+ s of counted correction\." \
  "$WORK/report60.txt" || fail "the measurement: $(cat "$WORK/report60.txt")"

# A new measurement with a factor typed 5 ppm too small, then two corrections by hand after
# ticksmith A, each of the error the factor left over 15 days (about 6.5 s).
time_service_correction F5 "$(python3 -c "print(round(-1e6 / $TYPED_PPM))")"
daily_auto 15
time_service_correction F4
daily_auto 15
time_service_correction F4
daily_auto 1

# Damage: a line cut short in history.tks, and in history.old a line of bytes that must reach
# neither the terminal nor the picture as they are.
python3 - "$TKS/history.tks" "$TKS/history.old" <<'PY'
import sys
lines = open(sys.argv[1], 'rb').read().split(b'\r\n')
lines[3] = lines[3][:20]
open(sys.argv[1], 'wb').write(b'\r\n'.join(lines))
old = open(sys.argv[2], 'rb').read().split(b'\r\n')
old.insert(5, b' 1998- 11- 9   3: 0: 1      0  <svg>&\x1b[2J\xff')
open(sys.argv[2], 'wb').write(b'\r\n'.join(old))
PY
total=$(cat "$TKS/history.old" "$TKS/history.tks" | grep -c .)

before=$(tks_fingerprint)
"$REPORT" --svg "$WORK/report.svg" --csv "$WORK/report.csv" >"$WORK/report90.txt" ||
  fail "the day-90 report: status $?"
expect_eq "$(tks_fingerprint)" "$before" "the TKS directory after the report"
report=$(cat "$WORK/report90.txt")

# The factor check: the corrections by hand say the factor is 5 ppm off.
expect_eq "$(grep -cE "^    1999-.* F4 .* over 15\.00 days: \+[0-9.]+ ppm$" <<<"$report")" 2 "estimates in [$report]"
off=$(report_number "$WORK/report90.txt" '.*The factor is off by +\([0-9.]*\) ppm.*')
expect_near "$off" $((DRIFT_PPM - TYPED_PPM)) 1 "the factor's error (report: $report)"
grep -qF "A new measurement would help" <<<"$report" || fail "no advice: $report"
grep -qE "^  2 lines could not be read" <<<"$report" || fail "unreadable lines: $report"
grep -qF "history.tks line 4: no time of day after the date" <<<"$report" || fail "the cut line: $report"
grep -qF 'history.old line 6: the factor is not a number: " 1998- 11- 9   3: 0: 1      0  <svg>&?[2J?"' <<<"$report" ||
  fail "the damaged line: $report"
if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f-\xff]' "$WORK/report90.txt"; then fail "raw bytes in the report"; fi
expect_eq "$(grep -E '^  Auto +' <<<"$report" | awk '{print $2}')" $((total - 2 - 5)) "Auto lines"
expect_eq "$(grep -E '^  F4 +' <<<"$report" | awk '{print $2}')" 2 "F4 lines"

# The picture: well-formed, one step per readable line, a prediction, dates on the axis.
python3 - "$WORK/report.svg" $((total - 2)) <<'PY' || fail "the picture"
import sys, xml.etree.ElementTree as ET
ns = {'s': 'http://www.w3.org/2000/svg'}
root = ET.parse(sys.argv[1]).getroot()
steps = root.findall(".//s:g[@class='step']", ns)
assert len(steps) == int(sys.argv[2]), (len(steps), sys.argv[2])
labels = [g.get('data-label') for g in steps]
assert labels.count('F4') == 2 and labels.count('F5') == 2 and labels.count('F8') == 1, labels
assert all(g.find('s:path', ns) is not None and g.find('s:title', ns) is not None for g in steps)
assert len(root.findall(".//s:path[@class='predicted']", ns)) == 1
dates = [t.text for t in root.findall(".//s:text[@class='date']", ns)]
assert len(dates) >= 3 and dates[0].startswith('1998-') and dates[-1].startswith('1999-'), dates
PY

# The table: a header and the same lines.
expect_eq "$(head -n 1 "$WORK/report.csv" | tr -d '\r')" "date,time,label,amount_s,factor,correction_s,predicted_s,file,line" "CSV header"
expect_eq "$(($(wc -l <"$WORK/report.csv") - 1))" $((total - 2)) "CSV rows"

[ -z "${TKS_REPORT_KEEP:-}" ] || cp "$WORK"/report{60,90}.txt "$WORK/report.svg" "$WORK/report.csv" "$TKS_REPORT_KEEP/"

# Clear refusals: a missing directory, one without a data file, an output over TICKSMITH's own
# file, a wrong command line.
status=0
err=$("$REPORT" "$WORK/nowhere" 2>&1 >/dev/null) || status=$?
expect_eq "$status" 1 "missing directory: status"
expect_eq "$err" "tksreport: the TKS directory $WORK/nowhere does not exist (No such file or directory)." "missing directory"
mkdir "$WORK/empty"
status=0
err=$(TKS="$WORK/empty" "$REPORT" 2>&1 >/dev/null) || status=$?
expect_eq "$status" 1 "no data file: status"
expect_eq "$err" "tksreport: there is no data file $WORK/empty/tksdata.dat: TICKSMITH has not run in $WORK/empty yet (its first start creates the file)." "no data file"
[ -z "$(ls -A "$WORK/empty")" ] || fail "tksreport left files in an empty directory"
status=0
"$REPORT" --csv "$TKS/history.tks" >/dev/null 2>"$WORK/err" || status=$?
expect_eq "$status" 1 "output over the history: status"
grep -qF "is TICKSMITH's history.tks; it was left alone" "$WORK/err" || fail "output over the history: $(cat "$WORK/err")"
expect_eq "$(tks_fingerprint)" "$before" "the TKS directory after the refused output"
status=0
"$REPORT" --svg >/dev/null 2>&1 || status=$?
expect_eq "$status" 2 "--svg without a file: status"
echo "report: all checks passed"
