# ticksmith A on the simulated PC: a first start, the history line, a type-2 correction with an
# RTC, a date out of range and a wrong TKS directory.
source "$(dirname "$0")/lib.sh"
TKSSIM="$BUILD/tkssim"
TICKSMITH="$BUILD/ticksmith"

# First start on a type-1 PC without an RTC: a new data file with the defaults. (Its DOS clock shows
# 14:05:03.46, the tick that holds 14:05:03.50.)
"$TKSSIM" new --at "1998-11-05 14:05:03.50" --zone -5 --dos-drift 100 --no-rtc
out=$("$TICKSMITH" A)
expect_eq "$out" "Adjusting the system clock now...
The system clock has been adjusted by TICKSMITH.
The amount of system clock adjustment was  2.1D-289 plus  0 seconds." "first Auto run output"
python3 - "$TKS/tksdata.dat" <<'PY' || fail "new data file is not the defaults"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) == 512, len(data)
expected = bytearray(512)
expected[16:24] = bytes.fromhex('9C7500883CE4377E')
struct.pack_into('<d', expected, 40, -1.0)
struct.pack_into('<d', expected, 144, 1.0)
struct.pack_into('<d', expected, 152, 1001.0)
for r in (5, 18):  # the practically zero amount booked by the adjustment
    amount = struct.unpack_from('<d', data, (r - 1) * 8)[0]
    assert 0 < amount < 1e-280, amount
    struct.pack_into('<d', expected, (r - 1) * 8, amount)
assert data == bytes(expected)
PY
[ ! -e "$TKS/history.tks" ] || fail "history written while switched off"

# History switched on: one line in print zones, ending in CR LF.
datafile set "$TKS/tksdata.dat" 26 int -1
"$TICKSMITH" a >/dev/null
expect_eq "$(od -An -c "$TKS/history.tks" | tr -s ' ' | tail -c 12)" "u t o \r \n" "history line end"
expect_eq "$(tr -d '\r' <"$TKS/history.tks")" " 1998- 11- 5   14: 5: 3      0             1D+300       Auto" "history line"

# Type 1: the battery-clock command sets the DOS clock from the battery clock first, then the whole
# correction is applied: AF -43200 (two seconds gained a day) over ten days plus the 12 s that were
# in effect when the measurement began gives -8 s.
rm -f "$TKS/tksdata.dat" "$TKS/history.tks"
"$TKSSIM" new --at "1998-11-05 14:05:03" --zone -5 --no-rtc --dos-offset 30
"$TICKSMITH" A >/dev/null
datafile set "$TKS/tksdata.dat" 3 float -43200
datafile set "$TKS/tksdata.dat" 4 float 12
battery_now=$(clock_value_of "$(sim_value battery)")
datafile set "$TKS/tksdata.dat" 1 float "$(python3 -c "print($battery_now - 864000)")"
python3 - "$TKS/tksdata.dat" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
data[96:128] = b'tkssim battery-to-dos'.ljust(32)
open(path, 'wb').write(data)
PY
out=$(PATH="$BUILD:$PATH" "$TICKSMITH" A)
expect_eq "$(echo "$out" | tail -n 1)" "The amount of system clock adjustment was -20.0 plus 12.0 seconds." "type-1 amount"
expect_near "$(sim_value dos_error)" -8 0.06 "DOS clock set from the battery clock and corrected"
expect_near "$(datafile get "$TKS/tksdata.dat" 5 float)" -8 1e-4 "correction in effect"

# Type 2 with an RTC, AF 86400, the last adjustment 2.5 days ago: the clocks move 2.5 s, the RTC
# in whole seconds, the half second carried in record 9.
rm -f "$TKS/tksdata.dat" "$TKS/history.tks"
"$TKSSIM" new --at "1998-11-05 14:05:03" --zone -5
"$TICKSMITH" A >/dev/null
expect_eq "$(datafile get "$TKS/tksdata.dat" 19 float)" "2.0" "system type with an RTC"
now=$(clock_value_of "$(sim_value dos)")
datafile set "$TKS/tksdata.dat" 3 float 86400
datafile set "$TKS/tksdata.dat" 4 float "$(python3 -c "print($now - 216000)")"
datafile set "$TKS/tksdata.dat" 1 float 1000
rtc_before=$(sim_value rtc_error)
out=$("$TICKSMITH" A)
expect_eq "$(echo "$out" | tail -n 1)" "The amount of system clock adjustment was 2.5 seconds." "type-2 amount"
expect_near "$(sim_value rtc_error)" "$(python3 -c "print($rtc_before + 2)")" 0.03 "RTC moved by whole seconds"
expect_near "$(sim_value dos_error)" 2.5 0.12 "DOS clock moved by the amount"
expect_near "$(datafile get "$TKS/tksdata.dat" 9 float)" 0.5 1e-4 "carried fraction"
expect_near "$(datafile get "$TKS/tksdata.dat" 1 float)" 1002.5 1e-4 "measurement start moved"
expect_near "$(datafile get "$TKS/tksdata.dat" 18 float)" 2.5 1e-4 "last adjustment"

# A correction that would leave 1980 to 2099: refused, nothing stored, a failing exit status.
rm -f "$TKS/tksdata.dat"
"$TKSSIM" new --at "2099-12-31 23:00:00" --no-rtc
"$TICKSMITH" A >/dev/null
datafile set "$TKS/tksdata.dat" 3 float 1
before=$(md5sum <"$TKS/tksdata.dat")
set +e
out=$("$TICKSMITH" A)
status=$?
set -e
expect_eq "$status" 1 "exit status of a refused date"
expect_eq "$(echo "$out" | tail -n 1)" "The date would be out of 1980 to 2099 range. No clock adjustment made." "range message"
expect_eq "$(md5sum <"$TKS/tksdata.dat")" "$before" "data file untouched"
expect_near "$(sim_value dos_error)" 0 0.06 "clock untouched"

# TKS naming a directory that does not exist.
set +e
out=$(TKS="$WORK/nowhere" TKS_SIM="$WORK/tkssim.dat" "$TICKSMITH" A)
status=$?
set -e
expect_eq "$status" 1 "exit status of a wrong path"
expect_eq "$out" "The data file name or path is not correct.
You have to modify the command line or tks variable and restart TICKSMITH." "path message"
[ ! -e "$WORK/nowhere" ] || fail "a directory was created"
echo "auto mode: all checks passed"
