#!/usr/bin/env bash
# The network time reference against a real NTP server: chronyd serving its local clock on a spare
# port of 127.0.0.1 (started only as "chronyd -x -d -f CONF", which never adjusts a clock; see
# tests/e2e/chronyd_lib.sh).
#
# 1. Offset and delay: RUNS runs of tksntp for a fresh simulated PC whose clock is 1.3 s fast
#    (each with another tick phase), and for this machine's clock read in host mode (TZ=UTC)
#    against the same clock served by chronyd, where the truth is 0: the error of each stored
#    correction and the round-trip delays.
# 2. A measurement with this reference: a simulated PC whose clocks gain 50 ppm (4.32 s a day).
#    Day 0: tksntp, then ticksmith in tmux: any key, C, F5 (Enter keeps the factor), Esc Esc.
#    Day 30: tkssim advance 30d, chronyd's own clock moved on by 30 days with libfaketime (only
#    what chronyd reads; nothing is set), tksntp, ticksmith: any key, C, F8, Esc Esc. The factor
#    against the true -20000. Day 31: the RTC's error, ticksmith A, the RTC's error again, and
#    the residual as tksntp itself measures it.
#
#   bash bench/ntp_reference.sh [BUILD_DIR] [RUNS]     (default: build, 10)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/e2e/lib.sh" "${1:-$ROOT/build}"
source "$ROOT/tests/e2e/tmux_lib.sh"
source "$ROOT/tests/e2e/chronyd_lib.sh"
RUNS=${2:-10}
TMUX_WAIT=30
if reason=$(chronyd_missing); then
  echo "ntp reference: not measured: $reason"
  exit 1
fi
command -v faketime >/dev/null || { echo "ntp reference: not measured: faketime is not installed"; exit 1; }

# stats NAME VALUES...: count, mean, smallest and largest.
stats() {
  python3 - "$@" <<'PY'
import sys
name, values = sys.argv[1], [float(v) for v in sys.argv[2:]]
print('  %-44s n=%d  mean %+.4f  min %+.4f  max %+.4f' % (name, len(values), sum(values) / len(values), min(values), max(values)))
PY
}
# measure DIR [VAR=VALUE...]: one tksntp run; "CORRECTION DELAY" of its result.
measure() {
  local dir=$1
  shift
  env TKS="$dir" TKS_SIM="$dir/tkssim.dat" TKS_CLOCK=sim "$@" "$BUILD/tksntp" "127.0.0.1:$PORT" >"$dir/out" 2>&1 ||
    fail "tksntp: $(cat "$dir/out")"
  echo "$(datafile get "$dir/tksdata.dat" 27 float) $(sed -n 's/.*round-trip delay \([0-9.]*\) s$/\1/p' "$dir/out")"
}

start_chronyd
echo "1. tksntp against chronyd on 127.0.0.1, $RUNS runs each"
sim_errors=() host_offsets=() delays=()
for ((i = 0; i < RUNS; i++)); do
  dir="$WORK/sim$i"
  mkdir -p "$dir"
  TKS_SIM="$dir/tkssim.dat" "$BUILD/tkssim" new --time real --zone -5 --dos-offset 1.3 --no-rtc
  python3 -c "
import struct; d = bytearray(64 * 8); struct.pack_into('<d', d, 16, 1e300); struct.pack_into('<d', d, 40, -1.0)
struct.pack_into('<d', d, 48, -5.0); struct.pack_into('<d', d, 144, 1.0); open('$dir/tksdata.dat', 'wb').write(d)"
  read -r correction delay < <(measure "$dir")
  sim_errors+=("$(python3 -c "print($correction + 1.3)")")
  delays+=("$delay")
  dir="$WORK/host$i"
  mkdir -p "$dir"
  cp "$WORK/sim0/tksdata.dat" "$dir/tksdata.dat"
  datafile set "$dir/tksdata.dat" 7 float 0
  read -r correction delay < <(measure "$dir" TKS_CLOCK=host TZ=UTC)
  host_offsets+=("$correction")
  delays+=("$delay")
done
stats "simulated PC 1.3 s fast: stored + 1.3 (s)" "${sim_errors[@]}"
stats "this machine's clock (host mode): stored (s)" "${host_offsets[@]}"
stats "round-trip delay (s)" "${delays[@]}"
stop_chronyd

echo "2. F5 on day 0, F8 on day 30, a simulated PC gaining 50 ppm, tksntp as the reference"
export TKS="$WORK/cycle" TKS_SIM="$WORK/cycle/tkssim.dat"
mkdir -p "$TKS"
"$BUILD/tkssim" new --time real --rtc-drift 50 --dos-drift 50
tmux_start
# session F5|F8: ticksmith started, the stored correction shown, applied with the key, quit.
session() {
  tmux_run "'$BUILD/ticksmith'"
  tmux_wait_for "Press any key to continue..."
  tmux_keys x
  tmux_wait_for "< ADJUSTMENT"
  echo "    adjusted display at the start: $(tmux_screen | grep -F '< ADJUSTMENT' | sed 's/^ *//')"
  tmux_apply_adjustment "$1"
  tmux_quit_ticksmith
  tmux_run clear
}
"$BUILD/ticksmith" A >/dev/null  # the data file, as at the first start
start_chronyd
measure "$TKS" >/dev/null
echo "  day 0:  $(sed -n 1p "$TKS/out" | sed 's/^ *//')"
echo "    tkssim: $("$BUILD/tkssim" show | grep -E '^(dos|rtc)_error' | tr '\n' ' ')"
session F5
stop_chronyd
"$BUILD/tkssim" advance 30d
start_chronyd +30d
measure "$TKS" >/dev/null
echo "  day 30: $(sed -n 1p "$TKS/out" | sed 's/^ *//')"
echo "    tkssim: $("$BUILD/tkssim" show | grep -E '^(dos|rtc)_error' | tr '\n' ' ')"
session F8
stop_chronyd
factor=$(datafile get "$TKS/tksdata.dat" 3 float)
echo "  adjustment factor: $factor s (true: -20000; $(python3 -c "print('%+.2f %%' % (($factor / -20000.0 - 1) * 100))"))"
"$BUILD/tkssim" advance 1d
before=$("$BUILD/tkssim" show | grep -E '^(dos|rtc)_error' | tr '\n' ' ')
"$BUILD/ticksmith" A >"$WORK/auto.out"
after=$("$BUILD/tkssim" show | grep -E '^(dos|rtc)_error' | tr '\n' ' ')
start_chronyd +31d
read -r residual delay < <(measure "$TKS")
stop_chronyd
echo "  day 31: before ticksmith A: $before"
echo "          after:             $after"
echo "          tksntp then measures $residual s (delay $delay s)"
echo "    ticksmith A: $(grep -F 'amount' "$WORK/auto.out")"
