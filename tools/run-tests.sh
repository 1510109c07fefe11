#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end scripts on the
# simulated PC, then clang-tidy over the sources, then the whole suite again under AddressSanitizer
# and UBSan, then each fuzz target for a short while (bench/fuzz runs them longer). Set TKS_QUICK=1
# to stop after the first round.
#
# Each stage writes its whole output to a log (build/logs/, build-sanitize/logs/, build-fuzz/logs/)
# and prints one line: its result and how long it took. A failing stage shows what failed (the
# tests' names, the compiler's errors) and its log, and ends the run; under CI (CI=true) the end of
# that log follows, since the build directories do not outlive the job. The last line is the
# verdict. The exit status is 0 only when every stage passed.
set -uo pipefail

# No test or benchmark sets this machine's clock; as root, the whole run also goes without the right
# to (CAP_SYS_TIME out of the bounding set), so that a fault, or a command run by hand in the wrong
# mode, cannot reach the real clock either.
if [ "$(id -u)" = 0 ] && [ -z "${TKS_CLOCK_RIGHT_DROPPED:-}" ] && command -v setpriv >/dev/null; then
  export TKS_CLOCK_RIGHT_DROPPED=1
  exec setpriv --bounding-set=-sys_time --inh-caps=-sys_time bash "$0" "$@"
fi
cd "$(dirname "$0")/.."
source tools/ctest_counts.sh
jobs=$(nproc)

started=$SECONDS
tests_run=0
tests_failed=0
tests_skipped=0
fuzz_targets=0
stage_name=""
stage_status=0
stage_seconds=0

duration() {  # duration SECONDS: "42s" or "3m05s"
  if (($1 < 60)); then
    echo "${1}s"
  else
    printf '%dm%02ds\n' $(($1 / 60)) $(($1 % 60))
  fi
}

# run NAME LOG COMMAND...: the stage's name, then the command with all its output in LOG and no
# input; stage_status and stage_seconds say how it went. The result completes the line.
run() {
  local name=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  printf '%-16s ' "$name"
  stage_name=$name
  local t0=$SECONDS
  stage_status=0
  "$@" >"$log" 2>&1 </dev/null || stage_status=$?
  stage_seconds=$((SECONDS - t0))
}

passed() {  # passed [DETAIL]
  printf '%-6s %6s%s\n' ok "$(duration "$stage_seconds")" "${1:+  $1}"
}

# failed LOG DETAIL [LINES...]: the result, what failed, where the log is; then the verdict.
failed() {
  local log=$1 detail=$2
  shift 2
  printf '%-6s %6s  %s\n' FAILED "$(duration "$stage_seconds")" "$detail"
  local line
  for line in "$@"; do printf '%17s%s\n' '' "$line"; done
  printf '%17slog: %s\n' '' "$log"
  if [ "${CI:-}" = true ]; then
    echo "---- the end of $log ----"
    tail -n 300 "$log"
    echo "----"
  fi
  verdict "FAILED at $stage_name"
  exit 1
}

verdict() {  # verdict OUTCOME
  local fuzz=""
  ((fuzz_targets == 0)) || fuzz="; $fuzz_targets fuzz targets run"
  echo "$1: $(counts_text "$tests_run" "$tests_failed" "$tests_skipped")$fuzz;" \
    "$(duration $((SECONDS - started))) in all"
}

# build_stage NAME LOG COMMAND...: a configure or build step; on failure its first errors.
build_stage() {
  local name=$1 log=$2
  run "$@"
  if ((stage_status == 0)); then
    passed
    return
  fi
  local errors=()
  mapfile -t errors < <(grep -E ' error:|^CMake Error|undefined reference|\*\*\* ' "$log" | head -n 8)
  failed "$log" "exit status $stage_status" "${errors[@]}"
}

# test_stage NAME PRESET LOG: ctest on the preset, its own report (with the output of failing
# tests) in LOG.
test_stage() {
  local name=$1 preset=$2 log=$3
  run "$name" "$log" ctest --preset "$preset" -j "$jobs" --output-on-failure
  local total bad skipped
  read -r total bad skipped < <(ctest_counts "$log")
  tests_run=$((tests_run + total))
  tests_failed=$((tests_failed + bad))
  tests_skipped=$((tests_skipped + skipped))
  if ((stage_status == 0 && total > 0)); then
    passed "$(counts_text "$total" "$bad" "$skipped")"
    return
  fi
  local names=()
  # The list after "The following tests FAILED:", one "  12 - name (Failed)" a line.
  mapfile -t names < <(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - //p')
  if ((total == 0)); then
    mapfile -t names < <(tail -n 5 "$log")
    failed "$log" "ctest ran no tests (exit status $stage_status)" "${names[@]}"
  fi
  failed "$log" "$bad of $total tests failed:" "${names[@]}"
}

fuzz_stage() {
  local log=build-fuzz/logs/fuzz.log
  run "fuzz runs" "$log" bash bench/fuzz 15
  fuzz_targets=$(grep -c '^== fuzz_' "$log")
  if ((stage_status == 0)); then
    passed "$fuzz_targets targets, no finding"
    return
  fi
  local findings=()
  mapfile -t findings < <(grep -A5 '^FINDING in' "$log" | head -n 12)
  failed "$log" "a finding (exit status $stage_status)" "${findings[@]}"
}

# clang-tidy with the repository's .clang-tidy over the project's own sources (the release build's
# compile_commands.json, without build/ and the system's headers); any finding fails the stage.
tidy_stage() {
  local log=build/logs/clang-tidy.log
  if ! command -v run-clang-tidy >/dev/null || ! command -v clang-tidy >/dev/null; then
    printf '%-16s %-6s %6s  %s\n' clang-tidy skipped - "clang-tidy not found: the sources were not checked"
    return
  fi
  # The compile commands are the GCC build's: clang does not know some of its warning options.
  run clang-tidy "$log" bash -o pipefail -c \
    'run-clang-tidy -p build -j "$1" -quiet -extra-arg=-Wno-unknown-warning-option "$2" 2>&1 | sed -E "s/\x1b\[[0-9;]*m//g"' \
    bash "$jobs" "^$(pwd -P)/(bench|common|main|modem|ntp|platform|report|tests|tools)/"
  local files findings=()
  files=$(grep -c '^clang-tidy' "$log")
  mapfile -t findings < <(grep -E '^/.*: (warning|error): ' "$log" | sort -u)
  if ((stage_status == 0 && ${#findings[@]} == 0 && files > 0)); then
    passed "$files files, no finding"
    return
  fi
  if ((${#findings[@]} == 0)); then
    mapfile -t findings < <(tail -n 5 "$log")
    failed "$log" "exit status $stage_status" "${findings[@]}"
  fi
  failed "$log" "${#findings[@]} findings in $files files:" "${findings[@]:0:8}"
}

echo "Each stage's output goes to build*/logs/<stage>.log."
build_stage configure build/logs/configure.log cmake --preset release
build_stage build build/logs/build.log cmake --build --preset release -j "$jobs"
test_stage test release build/logs/test.log
# ctest keeps a skipped test's output to itself: the machine tier's one line of why it skipped.
grep -h '^SKIP: machine tier' build/Testing/Temporary/LastTest.log 2>/dev/null | sort -u | sed 's/^/                 /' || true
if [ "${TKS_QUICK:-0}" = 1 ]; then
  verdict PASSED
  exit 0
fi
tidy_stage

build_stage "sanitize build" build-sanitize/logs/build.log \
  sh -c 'cmake --preset sanitize && cmake --build --preset sanitize -j "$1"' sh "$jobs"
test_stage "sanitize tests" sanitize build-sanitize/logs/test.log

if ! command -v clang++ >/dev/null; then
  printf '%-16s %-6s %6s  %s\n' "fuzz build" FAILED - "clang++ not found: the fuzz targets were not run"
  verdict "FAILED at fuzz build"
  exit 1
fi
build_stage "fuzz build" build-fuzz/logs/build.log \
  sh -c 'cmake --preset fuzz && cmake --build --preset fuzz -j "$1"' sh "$jobs"
fuzz_stage
verdict PASSED
