#!/usr/bin/env bash
# Builds everything and runs every test: unit tests and the end-to-end scripts on the simulated PC.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
ctest --preset release -j "$(nproc)"
