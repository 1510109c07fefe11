#!/usr/bin/env bash
# A history grown for years without being viewed: history.tks of 2 MiB (about three years of the
# hourly timer), with and without a history.old of the same size beside it, each with damaged
# lines scattered through it. tksreport must read and sum every line of both and list only the
# first damaged ones; the viewer (Utilities h) must move the log aside onto the archive without
# losing a line; the next ticksmith A must start a fresh log.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
TICKSMITH="$BUILD/ticksmith"
REPORT="$BUILD/tksreport"
MENU_HINT="Select items by lower case letters. Press <F1> for Help. Press <Esc> to quit."
UTILITIES_ITEM="a  Perform automatic clock adjustment."

# make_log FILE BYTES: hourly Auto lines of 0.25 s up to BYTES, every 500th line damaged.
make_log() {
  python3 - "$1" "$2" <<'PY'
import datetime, sys
path, size = sys.argv[1], int(sys.argv[2])
t = datetime.datetime(1995, 1, 1, 0, 17, 0)
out, n, length = [], 0, 0
while length < size:
    n += 1
    if n % 500 == 0:
        line = 'damaged %d\r\n' % n
    else:
        line = '%5d-%3d-%3d   %3d:%3d:%3d' % (t.year, t.month, t.day, t.hour, t.minute, t.second)
        line = line.ljust(28) + ' .25 '.ljust(14) + ' 86400 '.ljust(14) + 'Auto\r\n'
    t += datetime.timedelta(hours=1)
    out.append(line)
    length += len(line)
open(path, 'w', newline='').write(''.join(out))
PY
}

# count FILE...: "good damaged" lines of the files.
count() {
  cat "$@" | python3 -c "
import sys
lines = sys.stdin.buffer.read().split(b'\r\n')[:-1]
bad = sum(1 for l in lines if l.startswith(b'damaged'))
print(len(lines) - bad, bad)"
}

"$BUILD/tkssim" new --at "1998-11-05 14:05:03" --zone -5 >/dev/null
"$TICKSMITH" A >/dev/null  # the data file
datafile set "$TKS/tksdata.dat" 26 int -1  # history recording on

tmux_start
for old_size in none $((2 << 20)); do
  rm -f "$TKS/history.tks" "$TKS/history.old"
  make_log "$TKS/history.tks" $((2 << 20))
  files=("$TKS/history.tks")
  if [ "$old_size" != none ]; then
    make_log "$TKS/history.old" "$old_size"
    files=("$TKS/history.old" "$TKS/history.tks")
  fi
  read -r good bad < <(count "${files[@]}")
  joined=$(cat "${files[@]}" | md5sum)
  what="history.old $old_size"

  # --- tksreport reads both whole.
  "$REPORT" >"$WORK/report.txt" || fail "$what: tksreport status $?"
  report=$(cat "$WORK/report.txt")
  grep -qF "not read" <<<"$report" && fail "$what: a file not read: $report"
  auto=$(grep -E '^  Auto +' <<<"$report")
  expect_eq "$(awk '{print $2}' <<<"$auto")" "$good" "$what: Auto lines"
  expect_eq "$(awk '{print $3}' <<<"$auto")" "$(python3 -c "print('%.3f' % ($good * 0.25))")" "$what: Auto sum"
  grep -qE "^  $bad lines could not be read and are left out of this report:$" <<<"$report" ||
    fail "$what: the count of unreadable lines: $report"
  expect_eq "$(grep -c ': no date at its start: "damaged' <<<"$report")" 20 "$what: unreadable lines listed"
  grep -qE "^    and $((bad - 20)) more lines not listed here\.$" <<<"$report" || fail "$what: the rest: $report"

  # --- The viewer finds the log too long and moves it aside onto the archive.
  tmux_run "clear; $TICKSMITH"
  tmux_wait_for "Press any key to continue..."
  tmux_keys x
  tmux_wait_for "$MENU_HINT"
  tmux_keys U
  tmux_wait_for "$UTILITIES_ITEM"
  tmux_keys h
  tmux_wait_for "History file is too long to display."
  tmux_wait_for "Press any key to continue..."
  tmux_screen | grep -qF "could not be renamed" && { tmux_dump; fail "$what: the rotation failed"; }
  tmux_keys x
  tmux_wait_for "$UTILITIES_ITEM"
  tmux_quit_ticksmith
  [ -e "$TKS/history.tks" ] && fail "$what: history.tks is still there"
  expect_eq "$(md5sum <"$TKS/history.old")" "$joined" "$what: history.old after the rotation"

  # --- The next correction starts a fresh log, and the report still counts every line.
  "$TICKSMITH" A >/dev/null || fail "$what: ticksmith A status $?"
  expect_eq "$(grep -c . "$TKS/history.tks")" 1 "$what: lines of the fresh history.tks"
  "$REPORT" >"$WORK/report.txt" || fail "$what: tksreport status $?"
  grep -qE "^  history.old: $((good + bad)) lines; history.tks: 1 line\.$" "$WORK/report.txt" ||
    fail "$what: the files after the rotation: $(cat "$WORK/report.txt")"
done
echo "long_history: all checks passed"
