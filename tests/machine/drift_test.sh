# The whole method on a drifting kernel clock. The guest's kernel tick is set 1 % long (busybox
# adjtimex -t 10100: its clock gains 10 ms a second); the time service is actssim on this
# machine's clock, reached by tksmodem in the guest through its second serial port (QEMU's host
# tty backend on actssim's pseudo-terminal). On a type-1 data file: the interactive program calls
# the service and starts a measurement with F5, calls again minutes later and computes the factor
# with F8; then runs of ticksmith A keep the clock on the reference. Type 1's battery clock is the
# kernel's clock as it runs unset (clock_probe battery): each ticksmith A copies it into the system
# clock and applies the whole correction since F5, as on a PC with a battery clock card.
#
# The verdict's references: for the rate, the guest's RTC, which QEMU runs on this machine's clock
# and which nothing sets on type 1 (its second starts where QEMU started it, so it is some
# fraction of a second off this machine's UTC; the probe finds its edges to within what it says);
# for the clock's error, readings of the guest's clock sent over the serial console (clock_probe
# stamps) set against this machine's clock as they arrive. The factor must come out as the rate
# the kernel's clock really ran at (within 2 %), that rate as the tick setting says (within 0.1 %
# of 1 %), both bounds widened by the uncertainty of the RTC's edges, and as each ticksmith A ends
# the clock must be within 50 ms of this machine's, which is the service's.
source "$(dirname "$0")/vm_lib.sh"
VM_TIMEOUT=900

tick=10100
rate=0.01       # what that tick makes the clock gain a second
measure=150     # seconds from F5 to F8
auto_wait=30    # seconds before each ticksmith A
bound_ms=50

# The service on a pseudo-terminal, and the guest's second serial port on it.
"$BUILD/actssim" --link "$WORK/modem" --clock host 2>"$WORK/actssim.log" &
VM_PIDS+=($!)
deadline=$((SECONDS + 10))
until [ -L "$WORK/modem" ]; do
  ((SECONDS < deadline)) || fail "actssim did not start: $(cat "$WORK/actssim.log")"
  sleep 0.05
done
pty=$(readlink -f "$WORK/modem")

f="$VM_FILES/drift.dat"
datafile_new "$f" 1
python3 - "$f" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
def text(record, count, value): data[(record - 1) * 8:(record - 1 + count) * 8] = value.ljust(count * 8).encode()
text(29, 1, 'COM2:')
text(30, 1, '1200')
text(31, 1, 'T')
text(32, 3, 'ATZX3')
text(35, 3, '1-303-494-4774')
text(13, 4, 'clock_probe battery /root/bat')
open(path, 'wb').write(data)
PY

f5=$(tput -T linux kf5 | od -An -v -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
f8=$(tput -T linux kf8 | od -An -v -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
# One session of the interactive program: a call of the time service (Display m), then the key.
session_steps() {  # session_steps NAME KEY [STEPS AFTER THE KEY...]
  local name=$1 key=$2
  shift 2
  cat <<STEPS
section $name
deadline $((measure + 120))
output TKSVM $name.start=
deadline 30
screen Press any key to continue...
send x
screen b  Turn second beep ON and OFF.
send m
deadline 120
screen Adjustment stored for use by TICKSMITH:
screen Press any key to continue...
deadline 30
send x
screen b  Turn second beep ON and OFF.
send C
screen F8 Adjust clock and recalculate clock speed adjustment factor.
send $key
$(printf '%s\n' "$@")
send \x1b
screen Esc. Quit, return to DOS.
send \x1b
output TKSVM $name.status=
STEPS
}
{
  # The factor is kept; the panel comes back after the dialog's pause (keys typed in it are lost).
  session_steps f5 "$f5" "screen Enter new value or press <Enter> alone for no change:" 'send \r' \
    "screen No change made." "screen F5 Adjust clock and start new clock speed measurement..."
  session_steps f8 "$f8" "screen 0.0 seconds  < ADJUSTMENT"
} >"$WORK/steps"

vm_boot drift --console "$WORK/steps" -- -serial "$pty" <<SH
export TKS_COM2=/dev/ttyS1
cp /files/drift.dat "\$TKS/tksdata.dat"
adjtimex -q -t $tick
clock_probe battery-save /root/bat
report tick "\$(adjtimex | grep -i tick)"
# probe LABEL: the clocks as the kernel has them, and readings of the clock for this machine.
probe() {
  report \$1 "\$(clock_probe state)"
  clock_probe stamps 10 \$1
}
probe p0
# session NAME: the interactive program on the console, driven from outside.
session() {
  report \$1.start 1
  s=0
  TERM=linux timeout 600 ticksmith </dev/ttyS0 >/dev/ttyS0 2>&1 || s=\$?
  ended=\$(clock_probe now)
  report \$1.status \$s
  report \$1.ended \$ended
}
session f5
probe p1
sleep $measure
# What the service sent after the last call ended is still on the line (no hang-up reaches it).
stty -F /dev/ttyS1 raw -echo 1200
timeout 3 cat /dev/ttyS1 >/dev/null
probe p2
session f8
probe p3
report_file f8.data "\$TKS/tksdata.dat"
for i in 1 2; do
  sleep $auto_wait
  probe a\$i.before
  run_reported a\$i sh -c 'ticksmith A; s=\$?; clock_probe now >/tmp/ended; exit \$s'
  report a\$i.ended "\$(cat /tmp/ended)"
  probe a\$i.after
done
SH

failures=()
((VM_CONSOLE_STATUS == 0)) || failures+=("the screen did not show what was waited for (above)")
for s in f5 f8; do
  [ "$(vm_result drift $s.status)" = 0 ] || failures+=("the $s session ended with status [$(vm_result drift $s.status)]")
done
# offset_ms LABEL [AT]: the guest's clock against this machine's at the probe LABEL, from the
# reading that arrived soonest, each reading taken back by the clock's gain meanwhile to the
# moment the first was made, or to the moment AT (the guest's clock, ns). The clock gains 10 ms a
# second: what a correction left is judged at the moment the program ended, not seconds later
# when a busy machine gets round to the probe.
offset_ms() {
  python3 - "$WORK/drift.console.stamps" "$1" "$rate" "${2:-}" <<'PY'
import sys
path, label, rate, at = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
samples = [(int(g), int(h)) for l, g, h in (line.split() for line in open(path)) if l == label]
if not samples:
    print("none")
    sys.exit()
g0 = int(at) if at else samples[0][0]
print("%+.1f" % (max(g - h - rate * (g - g0) for g, h in samples) / 1e6))
PY
}
# The rate the clock ran at from F5 to F8, against the RTC (whole seconds between its edges). The
# gain is known to within the two edges' uncertainty (microseconds as a rule, more when this
# machine was too busy to run the guest for a while): each bound below is widened by it.
elapsed=$(($(vm_word drift p2 rtc_s) - $(vm_word drift p1 rtc_s)))
gained=$(($(vm_word drift p2 sys_rtc_ns) - $(vm_word drift p1 sys_rtc_ns)))
unsure=$(($(vm_edge drift p1) + $(vm_edge drift p2)))
factor=$(record_of_hex "$(vm_result drift f8.data)" 3)
read -r true_rate true_factor factor_error rate_error rate_bound factor_bound <<<"$(python3 -c "
g, e, u, f, r = $gained / 1e9, $elapsed, $unsure / 1e9, $factor, $rate
t = g / e
print(t, -1 / t, (f - (-1 / t)) / (-1 / t), (t - r) / r, 0.001 + u / (r * e), 0.02 + u / g)")"
echo "tick $tick ($(vm_result drift tick)): the clock gained $(ms_of_ns $gained) ms (to within" \
  "$(ms_of_ns $unsure) ms) in ${elapsed}s, a rate of $true_rate"
echo "the factor after F8: $factor s (the rate says $true_factor s; off by $factor_error)"
echo "the clock against this machine's (ms): at start $(offset_ms p0), after F5 $(offset_ms p1)" \
  "($(offset_ms p1 "$(vm_result drift f5.ended)") as the program ended), before F8 $(offset_ms p2)," \
  "after F8 $(offset_ms p3) ($(offset_ms p3 "$(vm_result drift f8.ended)") as the program ended)"
python3 -c "import sys; sys.exit(0 if abs($rate_error) <= $rate_bound else 1)" ||
  failures+=("the kernel's clock ran at a rate of $true_rate, not $rate (bound: $rate_bound of it)")
python3 -c "import sys; sys.exit(0 if abs($factor_error) <= $factor_bound else 1)" ||
  failures+=("the factor $factor is not the clock's $true_factor within $factor_bound of it")
for i in 1 2; do
  after=$(offset_ms a$i.after "$(vm_result drift a$i.ended)")
  echo "ticksmith A $i: before $(offset_ms a$i.before) ms, after $after ms as it ended ($(offset_ms a$i.after) ms" \
    "at the probe); $(vm_result drift a$i.out | tail -n 1)"
  [ "$(vm_result drift a$i.status)" = 0 ] || failures+=("ticksmith A $i: exit status $(vm_result drift a$i.status)")
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1])) <= $bound_ms else 1)" "$after" 2>/dev/null ||
    failures+=("as ticksmith A $i ended the clock was $after ms from the reference (bound $bound_ms ms)")
done
# The RTC's offset from this machine's clock, which stays what QEMU started it with: the same at
# every probe when both ways of looking at the clock agree.
rtc_offsets=()
for p in p0 p1 p2 p3 a1.before a1.after a2.before a2.after; do
  # At the RTC's edge, which the guest's clock read as its second plus sys_rtc_ns.
  edge_at=$(($(vm_word drift $p rtc_s) * 1000000000 + $(vm_word drift $p sys_rtc_ns)))
  rtc_offsets+=("$(python3 -c "print('%+.1f' % ($(offset_ms $p $edge_at) - $(vm_word drift $p sys_rtc_ns) / 1e6))" 2>/dev/null)")
done
echo "the RTC against this machine's clock at each probe (ms): ${rtc_offsets[*]}"

((${#failures[@]} == 0)) || fail "$(printf '%s; ' "${failures[@]}")"
echo "the whole method on a drifting kernel clock: all checks passed"
