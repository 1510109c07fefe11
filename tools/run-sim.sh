#!/usr/bin/env bash
# Builds TICKSMITH and starts it on a simulated PC in demo/, a ready data directory.
# The simulated PC is created once (a DOS clock that gains 100 ppm, an RTC that gains 20 ppm, both
# starting 2.5 s ahead, local time = UTC, time running with the host's clock); delete demo/ to start
# afresh. The time service answers on a simulated modem (actssim) at demo/modem, so Display m
# dials it. Drive the PC from another shell with
#   TKS=$PWD/demo build/tkssim show|advance 1d|...
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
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
