# What a ctest run counted, for tools/run-tests.sh. ctest's own line ("97% tests passed, 2 tests
# failed out of 64") counts a skipped test as passed: a machine tier that skipped (exit status 77,
# QEMU missing) would read as six scenarios passed. The skipped ones are listed after "The
# following tests did not run:", "  570 - machine.type1 (Skipped)" a line, and counted apart here.
# (A disabled test is listed there too, as "(Disabled)"; ctest counts it nowhere else.)

# ctest_counts LOG: "TOTAL FAILED SKIPPED" of the ctest report in LOG; "0 0 0" when it has none.
ctest_counts() {
  local summary total=0 failed=0 skipped
  summary=$(grep -E '^[0-9]+% tests passed' "$1" | tail -n 1)
  if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
  fi
  skipped=$(sed -n '/^The following tests did not run:/,/^$/p' "$1" | grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' || true)
  echo "$total $failed $skipped"
}

# counts_text TOTAL FAILED SKIPPED: "1150 tests: 1144 passed, 6 skipped", with ", 2 failed" when
# any failed and without the skipped when none was.
counts_text() {
  local text="$1 test$( (($1 == 1)) || echo s): $(($1 - $2 - $3)) passed"
  (($3 == 0)) || text+=", $3 skipped"
  (($2 == 0)) || text+=", $2 failed"
  echo "$text"
}
