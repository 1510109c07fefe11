#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end scripts on the
# simulated PC, then the whole suite again under AddressSanitizer and UBSan, then each fuzz target
# for a short while (bench/fuzz runs them longer). Set TKS_QUICK=1 to stop after the first round.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
[ "${TKS_QUICK:-0}" = 1 ] && exit 0

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

if command -v clang++ >/dev/null; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  bash bench/fuzz 15
else
  echo "clang++ not found: the fuzz targets were not run" >&2
  exit 1
fi
