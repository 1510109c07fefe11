# tksreport on a history written by real runs on the simulated PC: a clock that gains 23 ppm,
# measured with F5 and F8 a month apart against the time service's corrections, corrected daily
# by ticksmith A; then a new measurement started with a factor typed 5 ppm off (18 ppm), two
# time-service corrections applied with F4 after ticksmith A, a log rotated to history.old and a
# damaged line. The report must find the rate, the 5 ppm, every readable line, and change
# nothing; the picture must be well-formed SVG with one step per readable history line, and the
# JSON object must give the text's figures.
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
  tmux_quit_ticksmith
}

daily_auto() {  # daily_auto DAYS: a day passes, ticksmith A corrects
  local d
  for d in $(seq "$1"); do
    "$TKSSIM" advance 1d
    "$TICKSMITH" A >/dev/null
  done
}

# A number from the report: the first match of a sed expression with one group, in the report's
# prose with its line breaks taken out.
report_number() {  # report_number FILE SED-REGEX
  flowed "$1" | sed -n "s/$2/\1/p" | head -n 1
}

# The report as one line: every line break and the indent after it one blank.
flowed() {  # flowed FILE
  sed 's/^ *//' "$1" | tr '\n' ' '
}

# No line of a report is wider than a terminal.
expect_narrow() {  # expect_narrow FILE
  local wide
  wide=$(awk 'length($0) > 80 { print length($0) ": " $0 }' "$1")
  [ -z "$wide" ] || fail "lines wider than 80 columns in $1: $wide"
}

# The date and time of the last history line with LABEL, as the report writes dates.
history_date() {  # history_date LABEL
  cat "$TKS/history.old" "$TKS/history.tks" 2>/dev/null | python3 -c "
import re, sys
found = None
for line in sys.stdin.read().split('\r\n'):
    m = re.match(r' (\d+)- (\d+)- (\d+) +(\d+): (\d+): (\d+) .* (\S+)\$', line)
    if m and m.group(7) == sys.argv[1]:
        found = '%04d-%02d-%02d %02d:%02d:%02d' % tuple(map(int, m.groups()[:6]))
print(found)" "$1"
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

# Day 60: the rate the report gives is the simulator's drift; the measurement is dated as the user
# made it, when F5 and F8 were pressed by the history, although 60 corrections since have moved
# the times the data file keeps.
"$REPORT" >"$WORK/report60.txt" || fail "the day-60 report: status $?"
expect_narrow "$WORK/report60.txt"
rate=$(report_number "$WORK/report60.txt" '.*: the clock gains \([0-9.]*\) ppm.*')
expect_near "$rate" $DRIFT_PPM 0.1 "the rate (report: $(cat "$WORK/report60.txt"))"
grep -qF "Measurement started $(history_date F5) (F5)." <(flowed "$WORK/report60.txt") ||
  fail "the measurement's start, F5 at $(history_date F5): $(cat "$WORK/report60.txt")"
grep -qE "Factor computed $(history_date F8) \(F8\), over 30\.00 days, with -59\.[0-9]+ s of counted correction\." \
  <(flowed "$WORK/report60.txt") || fail "the measurement, F8 at $(history_date F8): $(cat "$WORK/report60.txt")"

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
"$REPORT" --json >"$WORK/report90.json" || fail "the day-90 JSON: status $?"
expect_eq "$(tks_fingerprint)" "$before" "the TKS directory after the report"
expect_narrow "$WORK/report90.txt"
report=$(cat "$WORK/report90.txt")

# The factor check: the corrections by hand say the factor is 5 ppm off.
expect_eq "$(grep -cE "^    1999-.* F4 .* over 15\.00 days: \+[0-9.]+ ppm$" <<<"$report")" 2 "estimates in [$report]"
off=$(report_number "$WORK/report90.txt" '.*The factor is off by +\([0-9.]*\) ppm.*')
expect_near "$off" $((DRIFT_PPM - TYPED_PPM)) 1 "the factor's error (report: $report)"
grep -qF "A new measurement would help" <<<"$report" || fail "no advice: $report"
grep -qE "^  2 lines could not be read" <<<"$report" || fail "unreadable lines: $report"
grep -qF "history.tks line 4: no time of day after the date" <<<"$report" || fail "the cut line: $report"
grep -qF 'history.old line 6: the factor is not a number: " 1998- 11- 9   3: 0: 1      0  <svg>&?[2J?"' \
  <(flowed "$WORK/report90.txt") || fail "the damaged line: $report"
if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f-\xff]' "$WORK/report90.txt"; then fail "raw bytes in the report"; fi
expect_eq "$(grep -E '^  Auto +' <<<"$report" | awk '{print $2}')" $((total - 2 - 5)) "Auto lines"
expect_eq "$(grep -E '^  F4 +' <<<"$report" | awk '{print $2}')" 2 "F4 lines"

# The JSON object: well-formed, and the same figures as the text, as far as the text shows them.
python3 - "$WORK/report90.json" "$WORK/report90.txt" "$(datafile get "$TKS/tksdata.dat" 3 float)" <<'PY' ||
import json, re, sys
j = json.load(open(sys.argv[1]))
text = re.sub(r'\n *', ' ', open(sys.argv[2]).read())
def near(a, b, tolerance, what):
    assert a is not None and abs(a - b) <= tolerance, (what, a, b)
def number(pattern):
    m = re.search(pattern, text)
    assert m, pattern
    return float(m.group(1).replace(',', ''))
assert j['system_type'] == 2 and j['time_mode'] == 'standard', j
assert j['factor'] == float(sys.argv[3]), (j['factor'], sys.argv[3])
near(j['rate']['ppm'], number(r'the clock gains ([0-9.]+) ppm'), 0.0005, 'rate')
near(j['rate']['seconds_per_day'], number(r'ppm \(([0-9.]+) s a day'), 0.0005, 'seconds a day')
m = j['measurement']
assert m['started'].replace('T', ' ') in text and m['started_from'] == 'history', m
assert 'Measurement started ' + m['started'].replace('T', ' ') + ' (F5).' in text, m
assert m['computed'] is None and m['days'] is None, m
a = j['last_adjustment']
near(a['amount_s'], number(r'Last adjustment ([-+][0-9.]+) s;'), 0.0005, 'last adjustment')
assert a['since'].replace('T', ' ') in text, a
e = j['error_now']
assert e['clock'] == 'the simulated PC' and e['now'].replace('T', ' ') in text, e
error = number(r'it is ([0-9.]+) s (?:ahead|behind)') * (1 if ' s ahead;' in text else -1)
near(e['error_s'], error, 0.0005, 'error now')
near(e['correction_due_s'], -e['error_s'], 1e-12, 'correction due')
assert j['last_call']['outcome'] == 'none' and j['last_call']['correction_s'] is None, j['last_call']
h = j['history']
assert h['recording'] is True and h['unreadable'] == 2, h
assert [f['lines'] for f in h['files']] == [int(n) for n in re.findall(r'history\.(?:old|tks): (\d+) lines', text)], h
for label, row in h['labels'].items():
    lines, total = re.search(r' ' + label + r' +(\d+) +(-?[0-9.]+) ', text).groups()
    assert row['lines'] == int(lines), (label, row, lines)
    near(row['sum_s'], float(total), 0.0005, label)
assert h['lines'] == sum(row['lines'] for row in h['labels'].values()), h
c = j['factor_check']
assert c['verdict'] == 'off' and len(c['estimates']) == 2, c
near(c['off_ppm'], number(r'The factor is off by \+([0-9.]+) ppm'), 0.0005, 'factor off')
near(c['spread_ppm'], number(r'\(spread ([0-9.]+) ppm'), 0.0005, 'spread')
near(c['suggested_factor'], number(r'a factor of about (-[0-9,]+) would'), 0.5, 'suggested factor')
for estimate in c['estimates']:
    assert estimate['at'].replace('T', ' ') + '  F4 ' in text, estimate
    near(estimate['off_ppm'], number(estimate['at'][-8:] + r'  F4 .*? over 15\.00 days: \+([0-9.]+) ppm'), 0.0005, 'estimate')
PY
  fail "the JSON object: $(cat "$WORK/report90.json")"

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
# The lower panel: the error before each correction, what the correction took off, at the same
# place on the time axis as its step above; the daily ones near a day's drift of the factor then.
errors = root.findall(".//s:g[@class='error']", ns)
assert len(errors) == len(steps), (len(errors), len(steps))
for step, error in zip(steps, errors):
    assert step.get('data-label') == error.get('data-label')
    assert step.find('s:circle', ns).get('cx') == error.find('s:line', ns).get('x1'), (step, error)
    amount = float(step.find('s:title', ns).text.split()[-2])
    assert abs(float(error.get('data-error-s')) + amount) < 0.0005, (amount, error.attrib)
found = [float(e.get('data-error-s')) for e in errors if e.get('data-label') == 'F4']
assert all(6.3 < f < 6.7 for f in found), found  # 15 days of 5 ppm the factor left
autos = [(float(e.get('data-error-s')), float(e.get('data-predicted-s'))) for e in errors[-10:]
         if e.get('data-label') == 'Auto']
assert autos and all(abs(f - p) < 0.01 and 1.5 < f < 1.6 for f, p in autos), autos
assert len(root.findall(".//s:path[@class='predicted-error']", ns)) == 1
PY

# The table: a header and the same lines.
expect_eq "$(head -n 1 "$WORK/report.csv" | tr -d '\r')" "date,time,label,amount_s,factor,correction_s,predicted_s,file,line,error_before_s,predicted_error_s" \
  "CSV header"
expect_eq "$(($(wc -l <"$WORK/report.csv") - 1))" $((total - 2)) "CSV rows"

[ -z "${TKS_REPORT_KEEP:-}" ] ||
  cp "$WORK"/report{60,90}.txt "$WORK/report90.json" "$WORK/report.svg" "$WORK/report.csv" "$TKS_REPORT_KEEP/"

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
# A wrong command line is refused before anything is read: the directory named does not even exist.
for args in "--svg" "--hlep $WORK/nowhere" "--json --csv - $WORK/nowhere" "--svg - --csv - $WORK/nowhere"; do
  status=0
  # shellcheck disable=SC2086 # the words of the command line
  "$REPORT" $args >"$WORK/out" 2>"$WORK/err" || status=$?
  expect_eq "$status" 2 "tksreport $args: status"
  expect_eq "$(tail -n 1 "$WORK/err")" "usage: tksreport [--json] [--svg FILE] [--csv FILE] [DIRECTORY]" "tksreport $args: usage"
  expect_eq "$(cat "$WORK/out")" "" "tksreport $args: standard output"
done
grep -qF 'tksreport: unknown option "--hlep"' <("$REPORT" --hlep 2>&1) || fail "--hlep: not named"
# A time-service call's correction, stored as a call leaves it and applied with F4 from the display
# offset ticksmith takes it as: the report finds it in the clock already, and says so.
datafile set "$TKS/tksdata.dat" 27 float "$(python3 -c "import sys; print(-float(sys.argv[1]))" "$(sim_value dos_error)")"
tmux_run "clear; $TICKSMITH"
tmux_wait_for "Press any key to continue..."
tmux_keys x
tmux_wait_for "< SYSTEM TIME"
tmux_keys C
tmux_wait_for "F4 Adjust clock"
tmux_keys F4
tmux_wait_for " 0.0 seconds  < ADJUSTMENT"
tmux_quit_ticksmith
"$REPORT" >"$WORK/report-call.txt" || fail "the report after the call: status $?"
expect_narrow "$WORK/report-call.txt"
applied=$(history_date F4)
grep -qF "It was applied with F4 at $applied and is in the clock already." <(flowed "$WORK/report-call.txt") ||
  fail "the call applied at $applied: $(cat "$WORK/report-call.txt")"
if grep -qF "to apply with" <(flowed "$WORK/report-call.txt"); then fail "offered again: $(cat "$WORK/report-call.txt")"; fi
"$REPORT" --json | python3 -c "
import json, sys
c = json.load(sys.stdin)['last_call']
assert c['outcome'] == 'applied' and c['applied_by']['label'] == 'F4', c
assert c['applied_by']['at'].replace('T', ' ') == sys.argv[1], c" "$applied" || fail "the call in the JSON object"

echo "report: all checks passed"
