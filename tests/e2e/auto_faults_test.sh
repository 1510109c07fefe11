# ticksmith A under faults: whatever goes wrong, the correction is applied once or not at all, the
# data file says which, the run says what happened and its exit status is not 0 when something
# was not done. Every case ends with one good run after the fault has gone, and the DOS clock and
# the RTC moved exactly once by the correction.
#
# This file: faults of the output, the history log and what stands in the data file's place.
# auto_faults_battery_test.sh: a failing battery-clock command; auto_faults_files_test.sh: damaged,
# linked and unwritable data files and files others can write.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"

# A closed standard output: the first write fails (EPIPE, SIGPIPE ignored), the run goes on.
new_pc closed-stdout 2
status=$(python3 - "$TICKSMITH" "$TKS/err" <<'PY'
import os, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)  # nobody will ever read: every write gets EPIPE
with open(sys.argv[2], 'w') as err:
    print(subprocess.run([sys.argv[1], 'A'], stdout=write_end, stderr=err).returncode)
PY
)
expect_eq "$status" 2 "closed stdout: exit status"
expect_eq "$(cat "$TKS/err")" "ticksmith: the report could not be written to standard output (Broken pipe)." \
  "closed stdout: said on standard error"
expect_moved 1 "closed stdout"
expect_eq "$(auto)" 0 "closed stdout: next run"
expect_moved 1 "closed stdout, next run"

# A FIFO as history.tks: opened without blocking and refused; the correction stands.
new_pc fifo-history 2
datafile set "$TKS/tksdata.dat" 26 int -1
mkfifo "$TKS/history.tks"
expect_eq "$(auto)" 2 "FIFO history: exit status"
expect_line "History not recorded: $TKS/history.tks: path or file access error." "FIFO history"
expect_moved 1 "FIFO history"
rm "$TKS/history.tks"
expect_eq "$(auto)" 0 "FIFO history: next run"
expect_moved 1 "FIFO history, next run"
[ -f "$TKS/history.tks" ] || fail "FIFO history: no history line once the FIFO was gone"

# What stands in the data file's place is refused at once, and nothing moves.
for kind in fifo zero; do
  new_pc "data-$kind" 2
  mv "$TKS/tksdata.dat" "$TKS/real.dat"
  if [ "$kind" = fifo ]; then mkfifo "$TKS/tksdata.dat"; else ln -s /dev/zero "$TKS/tksdata.dat"; fi
  expect_eq "$(auto)" 1 "data file $kind: exit status"
  # /dev/zero can be written by all: a run as root refuses it before it gets to opening it.
  grep -qxE "The data file name or path is not correct.|TICKSMITH may set the clock .* can be written by others .*" \
    "$TKS/out" || fail "data file $kind: $(cat "$TKS/out")"
  expect_moved 0 "data file $kind"
  rm "$TKS/tksdata.dat"
  mv "$TKS/real.dat" "$TKS/tksdata.dat"
  expect_eq "$(auto)" 0 "data file $kind: next run"
  expect_moved 1 "data file $kind, next run"
done
