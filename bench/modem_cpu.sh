#!/usr/bin/env bash
# tksmodem's processor time during a whole run against actssim (the setup window, the dialling,
# ten time-code lines, the save), on a simulated PC in real time: utime + stime of the process
# from /proc, as a share of one core over the run's wall time. Goal: under 1 %. Also the bytes
# it sent to its terminal (the pane's output through tmux pipe-pane), in all and for each line
# of the call after the first that scrolled the screen: on a 2400 bit/s serial console, 240
# bytes take a second.
#
#   bash bench/modem_cpu.sh [BUILD_DIR]     (default: build)
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
WORK=$(mktemp -d /tmp/tks-bench-modem.XXXXXX)
SOCKET="tks-bench-modem-$$"
ACTSSIM_PID=""
cleanup() {
  [ -z "$ACTSSIM_PID" ] || kill "$ACTSSIM_PID" 2>/dev/null || true
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

export TKS="$WORK" TKS_SIM="$WORK/tkssim.dat" TKS_CLOCK=sim
"$BUILD/tkssim" new --time real --zone -5 --dos-offset -2.5
python3 - "$WORK/tksdata.dat" <<'PY'
import struct, sys
data = bytearray(64 * 8)
struct.pack_into('<d', data, 2 * 8, 1e300)
struct.pack_into('<d', data, 5 * 8, -1.0)
struct.pack_into('<d', data, 6 * 8, -5.0)
struct.pack_into('<d', data, 18 * 8, 1.0)
struct.pack_into('<d', data, 19 * 8, 1001.0)
open(sys.argv[1], 'wb').write(data)
PY
"$BUILD/actssim" --link "$WORK/modem" --clock sim 2>"$WORK/actssim.log" &
ACTSSIM_PID=$!
until [ -L "$WORK/modem" ]; do sleep 0.02; done

# The shell in the window waits for tksmodem; its own /proc entry then holds the processor time
# of its waited-for children (fields 16 and 17), and nothing else runs as its child.
cat >"$WORK/run.sh" <<'SH'
until [ -e "$TKS/go" ]; do sleep 0.02; done  # the pane's output is piped from the start
start=$EPOCHREALTIME
"$TKSMODEM" 2>/dev/null
end=$EPOCHREALTIME
read -r -a stat </proc/$$/stat
echo "$start $end ${stat[15]} ${stat[16]}" >"$TKS/result"
SH
tmux -L "$SOCKET" -f /dev/null new-session -d -s bench -x 80 -y 25 \
  "env TKS='$WORK' TKS_SIM='$WORK/tkssim.dat' TKS_CLOCK=sim TKS_COM2='$WORK/modem' TKSMODEM='$BUILD/tksmodem' LC_ALL=C.UTF-8 TERM=${TKS_BENCH_TERM:-screen} bash '$WORK/run.sh'; sleep 60"
tmux -L "$SOCKET" pipe-pane -o -t bench "cat > '$WORK/pane.out'"
# The pane's screen at each of its changes is not to be had; its bytes between the first and last
# time-code line are, and the lines that came are counted on the last screen.
touch "$WORK/go"
deadline=$((SECONDS + 90))
until [ -s "$WORK/result" ]; do
  ((SECONDS < deadline)) || { echo "tksmodem did not finish" >&2; exit 1; }
  sleep 0.2
done
read -r -a actssim_stat </proc/"$ACTSSIM_PID"/stat
lines=$(tmux -L "$SOCKET" capture-pane -p -t bench -S -1000 | grep -c 'UTC(NIST)' || true)
tmux -L "$SOCKET" pipe-pane -t bench
sleep 0.2
bytes=$(stat -c %s "$WORK/pane.out")
python3 - "$WORK/pane.out" "$bytes" "$lines" "${TKS_BENCH_TERM:-screen}" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
at, i = [], data.find(b'UTC(NIST)')
while i >= 0:
    at.append(i)
    i = data.find(b'UTC(NIST)', i + 1)
steps = sorted(b - a for a, b in zip(at, at[1:]))
each = "%d to %d, median %d" % (steps[0], steps[-1], steps[len(steps) // 2]) if steps else "n/a"
print("bytes to the terminal (TERM=%s): %s in the run (%s time-code lines); from one line to the next %s"
      % (sys.argv[4], sys.argv[2], sys.argv[3], each))
PY

python3 - "$(cat "$WORK/result")" "${actssim_stat[13]} ${actssim_stat[14]}" "$(getconf CLK_TCK)" "$WORK/tksdata.dat" <<'PY'
import struct, sys
start, end, cutime, cstime = sys.argv[1].split()
a_utime, a_stime = map(int, sys.argv[2].split())
tick = float(sys.argv[3])
wall = float(end) - float(start)
cpu = (int(cutime) + int(cstime)) / tick
correction = struct.unpack_from('<d', open(sys.argv[4], 'rb').read(), 26 * 8)[0]
print(f"tksmodem run: {wall:.1f} s wall, {cpu:.2f} s processor "
      f"(user {int(cutime) / tick:.2f}, system {int(cstime) / tick:.2f}): {100 * cpu / wall:.2f} % of one core")
print(f"actssim so far: {(a_utime + a_stime) / tick:.2f} s processor")
print(f"measured correction: {correction:+.3f} s (the PC's clock is 2.5 s slow)")
PY
