#!/usr/bin/env bash
# Builds TICKSMITH and starts it on a simulated PC in demo/, a ready data directory.
# The simulated PC is created once (a clock that gains 100 ppm, an RTC, U.S. Eastern time, time
# running with the host's clock); delete demo/ to start afresh. Drive it from another shell with
#   TKS=$PWD/demo build/tkssim show|advance 1d|...
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
export TKS="$PWD/demo" TKS_CLOCK=sim
mkdir -p "$TKS"
[ -e "$TKS/tkssim.dat" ] || build/tkssim new --zone -5 --dos-drift 100 --rtc-drift 20 --time real
cp build/tksmodem "$TKS/tksmodem"
[ ! -e docs/tks550.txt ] || cp docs/tks550.txt "$TKS/tks550.txt"
exec build/ticksmith "$@"
