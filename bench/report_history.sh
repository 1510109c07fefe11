#!/usr/bin/env bash
# tksreport on a long history: about 1 MB of history.tks (hourly ticksmith A runs for 20 months
# of a clock that gains 23 ppm, after an F5 and an F8), read with the text report alone, with
# --json, with --svg and with --csv. Prints the instructions each run executes (callgrind, else
# perf stat, else the time) and the output's size. Nothing is compared with a limit: the figures
# are for reading side by side.
#   bash bench/report_history.sh [BUILD_DIR]
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
WORK=$(mktemp -d /tmp/tks-bench-report.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export TKS="$WORK" TKS_CLOCK=sim
unset TKS_SIM

end=$(python3 - "$WORK" <<'PY'
import struct, sys, math
work = sys.argv[1]
start = (2451123 * 86400) + 3 * 3600  # 1998-11-05 03:00:00 as a clock value
factor = -1e6 / 23

def jdn_to_date(j):
    # Fliegel and Van Flandern
    l = j + 68569; n = 4 * l // 146097; l = l - (146097 * n + 3) // 4
    i = 4000 * (l + 1) // 1461001; l = l - 1461 * i // 4 + 31; jj = 80 * l // 2447
    d = l - 2447 * jj // 80; l = jj // 11; m = jj + 2 - 12 * l; y = 100 * (n - 49) + i + l
    return y, m, d

def field(n):
    return (' ' if n >= 0 else '') + str(n)

def zone(s):
    return s + ' ' * (14 - len(s) % 14)

def number(v, digits, letter):
    # The plain number text: sign, digits without a leading 0, exponent form when too long.
    if v == 0:
        return ' 0'
    text = ('%.' + str(digits) + 'g') % abs(v)
    if 'e' in text:
        mant, exp = text.split('e')
        text = mant + letter + ('+' if int(exp) >= 0 else '-') + '%02d' % abs(int(exp))
    elif text.startswith('0.'):
        text = text[1:]
    return ('-' if v < 0 else ' ') + text

def line(t, amount, f, label):
    day, sec = divmod(int(t), 86400)
    y, m, d = jdn_to_date(day)
    s = zone(field(y) + '-' + field(m) + '-' + field(d))
    s = zone(s + field(sec // 3600) + ':' + field(sec // 60 % 60) + ':' + field(sec % 60))
    s = zone(s + number(amount, 7, 'E') + ' ')
    s = zone(s + number(math.floor(f), 15, 'D') + ' ')
    return s + label + '\r\n'

out = [line(start, -2.4, 1e300, 'F5')]
t = start
for h in range(1, 24 * 30 + 1):
    t += 3600
    out.append(line(t, 0.0, 1e300, 'Auto'))
t += 1
out.append(line(t, -59.6, 1e300, 'F8'))
while sum(len(x) for x in out) < 1_000_000:
    t += 3600
    out.append(line(t, 3600 / factor, factor, 'Auto'))
open(work + '/history.new', 'w', newline='').write(''.join(out))
# The records as ticksmith leaves them: the measurement's times moved by every correction since
# F5 (and F8), the interval of the next correction starting at the last one.
autos = len(out) - 722
with open(work + '/records', 'w') as f:
    f.write('%r %r %r %r\n' % (start - 59.6 + autos * 3600 / factor, start + 3600 * 720 + 1 + autos * 3600 / factor,
                                factor, t))
y, m, d = jdn_to_date(int(t) // 86400)
sec = int(t) % 86400
print('%04d-%02d-%02d %02d:%02d:%02d' % (y, m, d, sec // 3600, sec // 60 % 60, sec % 60 + 1))
PY
)
"$BUILD/tkssim" new --at "$end" --zone -5 --rtc-drift 23 --dos-drift 23 >/dev/null
"$BUILD/ticksmith" A >/dev/null  # the data file, type 2 with the RTC
mv "$WORK/history.new" "$WORK/history.tks"
python3 - "$WORK" <<'PY'
import struct, sys
work = sys.argv[1]
start, end, factor, anchor = map(float, open(work + '/records').read().split())
data = bytearray(open(work + '/tksdata.dat', 'rb').read())
for record, value in ((1, start), (2, end), (3, factor), (4, anchor)):
    struct.pack_into('<d', data, (record - 1) * 8, value)
struct.pack_into('<i', data, 25 * 8, -1)
open(work + '/tksdata.dat', 'wb').write(data)
PY
printf 'history.tks: %d bytes, %d lines\n' "$(wc -c <"$WORK/history.tks")" "$(wc -l <"$WORK/history.tks")"

measure() {  # measure NAME ARGS...: the instructions of one tksreport run
  local name=$1
  shift
  local size instructions
  if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" "$BUILD/tksreport" "$@" \
      >"$WORK/out" 2>"$WORK/valgrind.log"
    instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$WORK/valgrind.log")
  elif perf stat -e instructions -x, -o "$WORK/perf.txt" true 2>/dev/null; then
    perf stat -e instructions -x, -o "$WORK/perf.txt" "$BUILD/tksreport" "$@" >"$WORK/out"
    instructions=$(grep -m1 instructions "$WORK/perf.txt" | cut -d, -f1)
  else
    instructions="(no counter)"
  fi
  size=$(wc -c <"$WORK/out")
  printf '%-28s %15s instructions  %9s bytes out\n' "$name" "$instructions" "$size"
}

measure "text report" "$WORK"
if "$BUILD/tksreport" --json "$WORK" >/dev/null 2>&1; then measure "--json" --json "$WORK"; fi
measure "--svg -" --svg - "$WORK"
measure "--csv -" --csv - "$WORK"
