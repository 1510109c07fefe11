#!/usr/bin/env bash
# Builds TICKSMITH and starts it on a simulated PC in demo/, a ready data directory.
# The simulated PC is created once (a DOS clock that gains 100 ppm, an RTC that gains 20 ppm, both
# starting 2.5 s ahead, local time = UTC, time running with the host's clock); delete demo/ to start
# afresh. The time service answers on a simulated modem (actssim) at demo/modem, so Display m
# dials it. Drive the PC from another shell with
#   TKS=$PWD/demo build/tkssim show|advance 1d|...
set -euo pipefail
cd "$(dirname "$0")/.."
# The build's output goes to a log; the first build takes a while, so it is announced.
log=build/logs/run-sim-build.log
programs=(build/ticksmith build/tksmodem build/tkssim build/actssim)
for p in "${programs[@]}"; do
  if [ ! -x "$p" ]; then
    echo "Building TICKSMITH first, which takes a while (the output goes to $log)..."
    break
  fi
done
mkdir -p build/logs
if ! { cmake --preset release && cmake --build --preset release -j "$(nproc)"; } >"$log" 2>&1; then
  grep -E ' error:|^CMake Error|undefined reference|\*\*\* ' "$log" | head -n 8 >&2 || true
  echo "The build failed; see $log." >&2
  exit 1
fi
export TKS="$PWD/demo" TKS_CLOCK=sim
mkdir -p "$TKS"
[ -e "$TKS/tkssim.dat" ] || build/tkssim new --dos-drift 100 --dos-offset 2.5 --rtc-drift 20 --rtc-offset 2.5 --time real
cp build/tksmodem "$TKS/tksmodem"
[ ! -e docs/tks550.txt ] || cp docs/tks550.txt "$TKS/tks550.txt"

build/actssim --link "$TKS/modem" --clock sim 2>"$TKS/actssim.log" &
actssim=$!
trap 'kill "$actssim" 2>/dev/null || true' EXIT
export TKS_COM1="$TKS/modem" TKS_COM2="$TKS/modem"
for _ in $(seq 100); do [ -L "$TKS/modem" ] && break; sleep 0.05; done
build/ticksmith "$@"
