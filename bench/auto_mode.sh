#!/usr/bin/env bash
# How long one "ticksmith A" takes, on the simulated PC in real time (true time follows the host's
# clock, so every wait of the program takes its real length), with history recording on and a
# measurement in progress, so that each run computes, applies, logs and stores a correction.
#
# - Without an RTC (type 1): nothing to wait for; RUNS runs (default 50), median and spread, and
#   its CPU time beside that of "date", the cheapest program that reads the clock and prints it
#   (the goal: at most 3 times as much).
# - With an RTC (type 2): the program waits for the RTC's next second when it derives the DOS
#   clock from it at start, when it sets the RTC and when it derives the DOS clock again, plus the
#   timer ticks that put the DOS clock a carried fraction ahead. Each run starts from the same data
#   file and the same RTC phase; the same run on a PC whose time is frozen (where every wait
#   completes at once and adds its length to true time) tells exactly how long those waits are,
#   and the figure is the wall time beyond them. RTC_RUNS runs (default 10).
#
#   bench/auto_mode.sh BUILD_DIR [RUNS] [RTC_RUNS]
#
# Times with hyperfine (installed with apt-get when missing and this runs as root), else with a
# timing loop of its own. Never sets any clock: TKS_CLOCK=sim.
set -euo pipefail

BUILD=$(cd "${1:?usage: auto_mode.sh BUILD_DIR [RUNS] [RTC_RUNS]}" && pwd)
RUNS=${2:-50}
RTC_RUNS=${3:-10}
WORK=$(mktemp -d /tmp/tks-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

command -v python3 >/dev/null || { echo "auto_mode: python3 is not installed" >&2; exit 1; }
if ! command -v hyperfine >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y hyperfine >/dev/null 2>&1 || true
fi

export TKS="$WORK" TKS_CLOCK=sim LC_ALL=C.UTF-8
unset TKS_SIM
TKSSIM="$BUILD/tkssim"
TICKSMITH="$BUILD/ticksmith"
AT="1998-11-05 14:05:03.50"

# datafile_prepare: the data file of a measurement begun a day ago, AF -10001 (a clock that gains
# 100 ppm), history on; the rest as the program created it. On type 1 (no RTC) adjustment_anchor
# is the correction in effect at the start (none), on type 2 the reading of the last correction.
datafile_prepare() {
  rm -f "$TKS/tksdata.dat"
  "$TICKSMITH" A >/dev/null  # creates the data file for this PC
  python3 - "$TKS/tksdata.dat" "$("$TKSSIM" show | sed -n 's/^dos=//p')" <<'PY'
import datetime, struct, sys
path, dos = sys.argv[1], sys.argv[2]
d = datetime.datetime.strptime(dos, '%Y-%m-%d %H:%M:%S.%f')
now = (d.date().toordinal() + 1721425) * 86400 + d.hour * 3600 + d.minute * 60 + d.second + d.microsecond / 1e6
data = bytearray(open(path, 'rb').read())
system_type = struct.unpack_from('<d', data, 18 * 8)[0]
anchor = 0.0 if system_type == 1.0 else now - 86400
for record, value in ((1, now - 86400), (3, -10001.0), (4, anchor)):
    struct.pack_into('<d', data, (record - 1) * 8, value)
struct.pack_into('<i', data, 25 * 8, -1)
open(path, 'wb').write(data)
PY
  rm -f "$TKS/history.tks"
}

# time_runs NAME COUNT PREPARE [COMMAND...]: wall seconds of COUNT runs of COMMAND (default
# "ticksmith A"; PREPARE, a shell script, runs before each and is not timed). Prints "median mean
# min max user_ms system_ms".
time_runs() {
  local name=$1 count=$2 prepare=$3
  shift 3
  local command=("$@")
  [ ${#command[@]} -gt 0 ] || command=("$TICKSMITH" A)
  if command -v hyperfine >/dev/null; then
    local args=(-N --style none --runs "$count" --export-json "$WORK/$name.json")
    if [ -n "$prepare" ]; then args+=(--prepare "bash $prepare"); else args+=(--warmup 3); fi
    hyperfine "${args[@]}" "${command[*]}" >/dev/null 2>&1
    python3 - "$WORK/$name.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results'][0]
print(r['median'], r['mean'], r['min'], r['max'], r['user'] * 1000, r['system'] * 1000)
PY
  else
    python3 - "$count" "$prepare" "${command[@]}" <<'PY'
import os, resource, statistics, subprocess, sys, time
count, prepare, program = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
if not prepare:
    for _ in range(3):
        subprocess.run(program, stdout=subprocess.DEVNULL, check=True)
walls = []
before = resource.getrusage(resource.RUSAGE_CHILDREN)
prep_cpu = [0.0, 0.0]
for _ in range(count):
    if prepare:
        p0 = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(['bash', prepare], stdout=subprocess.DEVNULL, check=True)
        p1 = resource.getrusage(resource.RUSAGE_CHILDREN)
        prep_cpu[0] += p1.ru_utime - p0.ru_utime
        prep_cpu[1] += p1.ru_stime - p0.ru_stime
    t0 = time.perf_counter()
    subprocess.run(program, stdout=subprocess.DEVNULL, check=True)
    walls.append(time.perf_counter() - t0)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
user = (after.ru_utime - before.ru_utime - prep_cpu[0]) / count * 1000
system = (after.ru_stime - before.ru_stime - prep_cpu[1]) / count * 1000
print(statistics.median(walls), statistics.mean(walls), min(walls), max(walls), user, system)
PY
  fi
}

tool=$(command -v hyperfine >/dev/null && echo "hyperfine $(hyperfine --version | cut -d' ' -f2)" || echo "own timing loop")
echo "ticksmith A on the simulated PC in real time, timed with $tool"

# Without an RTC.
"$TKSSIM" new --at "$AT" --zone -5 --no-rtc --dos-drift 100 --time real >/dev/null
datafile_prepare
read -r median mean min max user sys < <(time_runs no_rtc "$RUNS" "")
python3 - "$median" "$mean" "$min" "$max" "$user" "$sys" "$RUNS" <<'PY'
import sys
median, mean, low, high, user, system = map(float, sys.argv[1:7])
print("  without RTC (type 1), %s runs: median %.2f ms, mean %.2f ms, min %.2f ms, max %.2f ms; "
      "CPU %.2f ms user + %.2f ms system a run" % (sys.argv[7], median * 1e3, mean * 1e3, low * 1e3, high * 1e3, user, system))
print("    median against the 50 ms limit: %.3f of it" % (median / 0.050))
PY
read -r _ _ _ _ date_user date_sys < <(time_runs date "$RUNS" "" date)
python3 - "$user" "$sys" "$date_user" "$date_sys" <<'PY'
import sys
user, system, date_user, date_system = map(float, sys.argv[1:5])
ours, theirs = user + system, date_user + date_system
ratio = ours / theirs if theirs > 0 else float("inf")
print("    CPU beside date (%.2f ms user + %.2f ms system a run): %.2f times; goal at most 3: %s"
      % (date_user, date_system, ratio, "met" if ratio <= 3 else "NOT met"))
PY

# With an RTC: first the waits, from one run on frozen time from the same start.
"$TKSSIM" new --at "$AT" --zone -5 --rtc-drift 100 --dos-drift 100 >/dev/null
datafile_prepare
cp "$TKS/tksdata.dat" "$WORK/template.dat"
"$TKSSIM" new --at "$AT" --zone -5 --rtc-drift 100 --dos-drift 100 >/dev/null
before=$("$TKSSIM" show | sed -n 's/^true_seconds=//p')
"$TICKSMITH" A >/dev/null
after=$("$TKSSIM" show | sed -n 's/^true_seconds=//p')
waits=$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$before" "$after")

cat >"$WORK/prepare.sh" <<EOF
cp '$WORK/template.dat' '$TKS/tksdata.dat' && rm -f '$TKS/history.tks' &&
  '$TKSSIM' new --at '$AT' --zone -5 --rtc-drift 100 --dos-drift 100 --time real >/dev/null
EOF
read -r median mean min max user sys < <(time_runs rtc "$RTC_RUNS" "$WORK/prepare.sh")
python3 - "$median" "$mean" "$min" "$max" "$user" "$sys" "$RTC_RUNS" "$waits" <<'PY'
import sys
median, mean, low, high, user, system = map(float, sys.argv[1:7])
waits = float(sys.argv[8])
print("  with RTC (type 2), %s runs: median %.3f s, mean %.3f s, min %.3f s, max %.3f s; "
      "CPU %.2f ms user + %.2f ms system a run" % (sys.argv[7], median, mean, low, high, user, system))
print("    its waits for RTC seconds and timer ticks: %.3f s; wall beyond them: median %+.1f ms, max %+.1f ms"
      % (waits, (median - waits) * 1e3, (high - waits) * 1e3))
PY
