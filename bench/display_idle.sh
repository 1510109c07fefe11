#!/usr/bin/env bash
# The live display at rest, side by side with two other clocks on a terminal: ticksmith on a
# simulated PC in real time, tty-clock (seconds shown) and "watch -n 0.1 date", each in an 80 x 25
# window of one private tmux server, all three at the same time for DURATION seconds (default 20).
#
# Prints, for each program:
# - the CPU it used as a % of one core: user + system time from /proc/PID/stat with the children it
#   waited for (for watch, its date commands), and the process's own time on a CPU from
#   /proc/PID/schedstat, which is finer than the stat file's clock ticks;
# - the bytes per second it sent to its terminal (the pane's output through tmux pipe-pane);
# - its wake-ups per second: the times it went to sleep and was woken again (the voluntary
#   context switches in /proc/PID/status; for watch, its own, without the date commands);
# - for ticksmith, how many of the tenths of a second that passed its pane actually showed on the
#   SYSTEM TIME line (the pane sampled every 20 ms; each tenth stands for at least one 55 ms tick).
#
# Beside them, at the same time, ticksmith at rest on the terminal types TERMS (default vt100
# vt220 xterm linux), each at a display offset of 0 and of +2.52 s (a typical fraction after a
# call): bytes and wake-ups a second, and the floor, the timer ticks a second at which the system
# time or the adjusted display changes its tenth. At an offset of 0 both rows change at the same
# ticks; at +2.52 s the adjusted row's tenths begin 0.02 s before the system time's, often in
# another tick.
#
#   bench/display_idle.sh BUILD_DIR [DURATION]
#
# Installs tty-clock with apt-get when it is missing and this runs as root; without it, that
# column says so. Never sets any clock: ticksmith runs on the simulated PC (TKS_CLOCK=sim).
set -euo pipefail

BUILD=$(cd "${1:?usage: display_idle.sh BUILD_DIR [DURATION]}" && pwd)
DURATION=${2:-20}
TERMS=${TERMS:-vt100 vt220 xterm linux}
OFFSETS=(0 2.52)
WORK=$(mktemp -d /tmp/tks-bench.XXXXXX)
SOCKET="tks-bench-$$"
cleanup() {
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

for tool in tmux watch python3; do
  command -v "$tool" >/dev/null || { echo "display_idle: $tool is not installed" >&2; exit 1; }
done
if ! command -v tty-clock >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y tty-clock >/dev/null 2>&1 || true
fi
HAVE_TTY_CLOCK=$(command -v tty-clock >/dev/null && echo 1 || echo 0)

export TKS="$WORK" TKS_CLOCK=sim LC_ALL=C.UTF-8
unset TKS_SIM
"$BUILD/tkssim" new --time real --no-rtc >/dev/null

t() { tmux -L "$SOCKET" "$@"; }

# One window each; the program itself is the pane's process, so its pid is the pane's pid.
t -f /dev/null new-session -d -s bench -n ticksmith -x 80 -y 25 "env TKS=$TKS TKS_CLOCK=sim $BUILD/ticksmith"
t set-option -g status off
# Later windows take this size. (window-size manual would do too, but makes tmux 3.3a's server
# crash at the next new-window.)
t set-option -g default-size 80x25
names=(ticksmith)
if [ "$HAVE_TTY_CLOCK" = 1 ]; then
  t new-window -d -t bench: -n tty-clock "tty-clock -s"
  names+=(tty-clock)
fi
t new-window -d -t bench: -n watch "watch -n 0.1 date"
names+=(watch)

wait_for() {  # wait_for WINDOW TEXT: until the pane shows TEXT, at most 10 s
  local deadline=$((SECONDS + 10))
  until t capture-pane -p -t "bench:$1" | grep -qF -- "$2"; do
    ((SECONDS < deadline)) || { echo "display_idle: $1 did not show [$2]" >&2; t capture-pane -p -t "bench:$1" >&2; exit 1; }
    sleep 0.05
  done
}
wait_for ticksmith "Press any key"
t send-keys -t bench:ticksmith Enter
wait_for ticksmith "< SYSTEM TIME"

# ticksmith by terminal type and offset, each on a simulated PC of its own (one program at a time
# holds a data directory).
typed=()
declare -A term_of offset_of
for term in $TERMS; do
  for offset in "${OFFSETS[@]}"; do
    name="t-$term-${offset/./}"  # a dot in a window name would name a pane
    term_of[$name]=$term
    offset_of[$name]=$offset
    dir="$WORK/$name"
    mkdir -p "$dir"
    TKS="$dir" "$BUILD/tkssim" new --time real --no-rtc >/dev/null
    t new-window -d -t bench: -n "$name" "env TERM=$term TKS=$dir TKS_CLOCK=sim $BUILD/ticksmith"
    typed+=("$name")
  done
done
for name in "${typed[@]}"; do
  wait_for "$name" "Press any key"
  t send-keys -t "bench:$name" Enter
  wait_for "$name" "< SYSTEM TIME"
  offset=${offset_of[$name]}
  if [ "$offset" != 0 ]; then
    t send-keys -t "bench:$name" e
    wait_for "$name" "Enter adjustment in seconds"
    t send-keys -t "bench:$name" "$offset" Enter
    wait_for "$name" "${offset:0:3} seconds  < ADJUSTMENT"
  fi
done
names+=("${typed[@]}")
sleep 1  # let every program reach its steady state before counting

declare -A pid
for name in "${names[@]}"; do
  pid[$name]=$(t display-message -p -t "bench:$name" '#{pane_pid}')
  t pipe-pane -o -t "bench:$name" "cat > $WORK/$name.out"
done

cpu_ticks() {  # utime + stime + cutime + cstime of a process, in clock ticks
  awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat"
}
cpu_ns() {  # the process's own time on a CPU, in nanoseconds
  awk '{ print $1 }' "/proc/$1/schedstat"
}
sleeps() {  # how many times the process has gone to sleep
  awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"
}
declare -A ticks_before ns_before sleeps_before
for name in "${names[@]}"; do
  ticks_before[$name]=$(cpu_ticks "${pid[$name]}")
  ns_before[$name]=$(cpu_ns "${pid[$name]}")
  sleeps_before[$name]=$(sleeps "${pid[$name]}")
done
started=$(date +%s.%N)

# Sample ticksmith's SYSTEM TIME line while the programs run; the sampler's own CPU is its own.
python3 - "$SOCKET" "$DURATION" >"$WORK/tenths" <<'PY'
import subprocess, sys, time
socket, duration = sys.argv[1], float(sys.argv[2])
seen, first, last = set(), None, None
end = time.monotonic() + duration
while time.monotonic() < end:
    out = subprocess.run(["tmux", "-L", socket, "capture-pane", "-p", "-t", "bench:ticksmith"],
                         capture_output=True, text=True).stdout.split("\n")
    if len(out) > 2 and "SYSTEM TIME" in out[2]:
        row = out[2]
        try:  # columns 47-48 hour, 50-51 minute, 53-54 second, 56 tenth
            h, m, s, d = (int(row[46:48]), int(row[49:51]), int(row[52:54]), int(row[55]))
        except ValueError:
            continue
        tenth = ((h * 60 + m) * 60 + s) * 10 + d
        seen.add(tenth)
        first = tenth if first is None else first
        last = tenth
    time.sleep(0.02)
expected = 0 if first is None else (last - first) % 864000 + 1
print(len(seen), expected)
PY

finished=$(date +%s.%N)
for name in "${names[@]}"; do t pipe-pane -t "bench:$name"; done
sleep 0.2  # let the pipes' cat write out the last bytes

hz=$(getconf CLK_TCK)
declare -A cpu own rate wakes
for name in "${names[@]}"; do
  after=$(cpu_ticks "${pid[$name]}")
  ns_after=$(cpu_ns "${pid[$name]}")
  sleeps_after=$(sleeps "${pid[$name]}")
  bytes=$(stat -c %s "$WORK/$name.out" 2>/dev/null || echo 0)
  read -r cpu[$name] own[$name] rate[$name] wakes[$name] < <(python3 -c "
import sys
b, a, nb, na, hz, t0, t1, n, wb, wa = map(float, sys.argv[1:])
s = t1 - t0
print('%.3f %.4f %.0f %.1f' % ((a - b) / hz / s * 100, (na - nb) / 1e9 / s * 100, n / s, (wa - wb) / s))" \
    "${ticks_before[$name]}" "$after" "${ns_before[$name]}" "$ns_after" "$hz" "$started" "$finished" "$bytes" \
    "${sleeps_before[$name]}" "$sleeps_after")
done
printf '%-22s %14s %14s %16s %12s\n' "program" "CPU % of core" "own, schedstat" "bytes/s to tty" "wake-ups/s"
for name in ticksmith tty-clock watch; do
  [ -n "${rate[$name]:-}" ] || continue
  label=$name
  [ "$name" = ticksmith ] && label="ticksmith (sim, real)"
  [ "$name" = tty-clock ] && label="tty-clock -s"
  [ "$name" = watch ] && label="watch -n 0.1 date"
  printf '%-22s %14s %14s %16s %12s\n' "$label" "${cpu[$name]}" "${own[$name]}" "${rate[$name]}" "${wakes[$name]}"
done
[ "$HAVE_TTY_CLOCK" = 1 ] || printf '%-22s %14s %14s %16s %12s\n' "tty-clock -s" "not installed" "-" "-" "-"

read -r shown expected <"$WORK/tenths"
echo "ticksmith SYSTEM TIME: $shown distinct tenths shown of $expected that passed"
# Ratios of the CPU with children for watch (its work is in the date commands it starts), of the
# finer own time for tty-clock (which starts none and uses less than a clock tick in a run).
python3 - "${cpu[ticksmith]}" "${own[ticksmith]}" "${rate[ticksmith]}" "${cpu[watch]}" "${rate[watch]}" \
  "${own[tty-clock]:-}" "${rate[tty-clock]:-}" <<'PY'
import sys
v = sys.argv[1:]
def ratio(a, b):
    return "n/a" if not b or float(b) == 0 else "%.3f" % (float(a) / float(b))
print("ratios ticksmith/watch: CPU %s, bytes %s" % (ratio(v[0], v[3]), ratio(v[2], v[4])))
if v[5]:
    print("ratios ticksmith/tty-clock: CPU %s, bytes %s" % (ratio(v[1], v[5]), ratio(v[2], v[6])))
PY
# The floor of each offset, and the table by terminal type and offset.
rows=()
for name in "${typed[@]}"; do
  rows+=("${term_of[$name]} ${offset_of[$name]} ${rate[$name]} ${wakes[$name]}")
done
python3 - "${rows[@]}" >"$WORK/typed" <<'PY'
import math, sys
TICKS = 18.2065  # timer ticks a second

def tenth(x):
    # The tenth a row shows for the clock value x: its hundredths rounded, then cut to tenths.
    return math.floor(round(x * 100) / 10)

def floor_per_second(offset, seconds=3600):
    # The ticks at which either row's tenth changes, on a clock that reads in whole ticks.
    count, n = 0, int(seconds * TICKS)
    before = None
    for k in range(n + 1):
        t = 50000 + k / TICKS
        now = (tenth(t), tenth(t + offset))
        if before is not None and now != before:
            count += 1
        before = now
    return count / seconds

floors = {}
print("ticksmith at rest by terminal type and display offset:")
print("%-8s %8s %10s %12s %16s" % ("TERM", "offset", "bytes/s", "wake-ups/s", "floor/s (ticks)"))
verdict = True
for row in sys.argv[1:]:
    term, offset, rate, wakes = row.split()
    o = float(offset)
    if o not in floors:
        floors[o] = floor_per_second(o)
    print("%-8s %8s %10s %12s %16.2f" % (term, ("+%s s" % offset) if o else "0", rate, wakes, floors[o]))
    verdict = verdict and float(rate) <= 160 and float(wakes) <= floors[o] * 1.1 + 0.5
print("VERDICT %d" % verdict)
PY
grep -v '^VERDICT' "$WORK/typed"
typed_met=$(sed -n 's/^VERDICT //p' "$WORK/typed")
# The goals for the display at rest: at most 160 bytes and about 13 wake-ups a second (a 2400
# bit/s serial console carries 240 bytes a second), with every tenth shown; on every terminal
# type and at both offsets at most 160 bytes a second and wake-ups within 10 % of the floor.
python3 - "${rate[ticksmith]}" "${wakes[ticksmith]}" "$shown" "$expected" "$typed_met" <<'PY'
import sys
rate, wakes, shown, expected, typed = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
met = rate <= 160 and wakes <= 13.5 and shown == expected and typed == "1"
print("goals (at most 160 bytes/s, 13 wake-ups/s, every tenth shown; by type and offset at most 160 bytes/s "
      "and wake-ups within 10 %% of the floor): %s" % ("met" if met else "NOT met"))
PY
