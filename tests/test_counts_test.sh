# The test verdict of tools/run-tests.sh counts what ctest reports, skipped tests apart from the
# passed ones: a small project whose tests pass, fail, skip with status 77 (as the machine tier
# does without QEMU) and are disabled, run by the ctest of this machine as run-tests.sh runs it.
set -euo pipefail
source "$(dirname "$0")/../tools/ctest_counts.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# project NAME PASSING FAILING SKIPPING DISABLED: a ctest project of that many tests of each kind.
project() {
  local dir="$work/$1" i
  mkdir -p "$dir"
  {
    echo "cmake_minimum_required(VERSION 3.16)"
    echo "project($1 NONE)"
    echo "enable_testing()"
    for ((i = 0; i < $2; i++)); do echo "add_test(NAME pass$i COMMAND sh -c \"exit 0\")"; done
    for ((i = 0; i < $3; i++)); do echo "add_test(NAME fail$i COMMAND sh -c \"exit 1\")"; done
    for ((i = 0; i < $4; i++)); do
      echo "add_test(NAME machine.skip$i COMMAND sh -c \"echo 'SKIP: no QEMU'; exit 77\")"
      echo "set_tests_properties(machine.skip$i PROPERTIES SKIP_RETURN_CODE 77)"
    done
    for ((i = 0; i < $5; i++)); do
      echo "add_test(NAME off$i COMMAND sh -c \"exit 0\")"
      echo "set_tests_properties(off$i PROPERTIES DISABLED TRUE)"
    done
  } >"$dir/CMakeLists.txt"
  cmake -S "$dir" -B "$dir/build" >/dev/null
  ctest --test-dir "$dir/build" -j 2 --output-on-failure >"$dir/log" 2>&1 || true
}

# name passing failing skipping disabled | what the verdict says
cases=(
  "all 5 0 0 0|5 tests: 5 passed"
  "skips 4 0 3 0|7 tests: 4 passed, 3 skipped"
  "mixed 3 2 2 1|7 tests: 3 passed, 2 skipped, 2 failed"
  "failing 0 1 0 0|1 test: 0 passed, 1 failed"
)
for c in "${cases[@]}"; do
  IFS='|' read -r setup expected <<<"$c"
  read -r name passing failing skipping disabled <<<"$setup"
  project "$name" "$passing" "$failing" "$skipping" "$disabled"
  read -r total failed skipped < <(ctest_counts "$work/$name/log")
  got=$(counts_text "$total" "$failed" "$skipped")
  [ "$got" = "$expected" ] || fail "$name: got [$got], expected [$expected]; ctest said: $(tail -n 12 "$work/$name/log")"
done
# A log without a report (ctest did not run) counts nothing.
echo "No tests were found!!!" >"$work/empty.log"
[ "$(ctest_counts "$work/empty.log")" = "0 0 0" ] || fail "a log without a report: $(ctest_counts "$work/empty.log")"
echo "test counts: ok"
