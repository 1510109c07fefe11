# ticksmith A under systemd: its output is a stream to the journal, which files a line by the
# syslog priority it begins with. A failure's line begins with "<3>" (error) or "<4>" (warning)
# there, and only there: with the output sent anywhere else (JOURNAL_STREAM naming another
# file, as after a redirection in a shell command of the unit) the report is the plain text.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"

# journal_auto FILE [VAR=VALUE...]: ticksmith A with JOURNAL_STREAM naming FILE's device and
# inode, its output in $TKS/out and errors in $TKS/err; prints the exit status.
journal_auto() {
  local named=$1 status=0
  shift
  : >"$TKS/out"
  : >"$TKS/err"
  (cd "$TKS" && env JOURNAL_STREAM="$(stat -c %d:%i "$named")" "$@" PATH="$BUILD:$PATH" timeout 60 "$TICKSMITH" A \
    >>"$TKS/out" 2>>"$TKS/err") || status=$?
  echo "$status"
}

new_pc journal 1
set_battery_command "$TKS/tksdata.dat" "false"
failed="The battery-clock command failed (exit status 1). No clock adjustment made."
expect_eq "$(journal_auto "$TKS/out")" 1 "failure to the journal: exit status"
expect_eq "$(cat "$TKS/out")" $'Adjusting the system clock now...\n<3>'"$failed" "failure to the journal"
: >"$TKS/elsewhere"
expect_eq "$(journal_auto "$TKS/elsewhere")" 1 "failure elsewhere: exit status"
expect_eq "$(cat "$TKS/out")" $'Adjusting the system clock now...\n'"$failed" "failure elsewhere"

# Standard error apart from the report (a unit whose output goes to a file, a shell, cron): each
# failure is told there too with the program's name, at its priority where that is the journal.
: >"$TKS/out"
: >"$TKS/err"
status=0
(cd "$TKS" && env JOURNAL_STREAM="$(stat -c %d:%i "$TKS/err")" PATH="$BUILD:$PATH" timeout 60 "$TICKSMITH" A \
  >>"$TKS/out" 2>>"$TKS/err") || status=$?
expect_eq "$status" 1 "failure, standard error the journal: exit status"
expect_eq "$(cat "$TKS/out")" $'Adjusting the system clock now...\n'"$failed" "failure, standard error the journal: report"
expect_eq "$(cat "$TKS/err")" "<3>ticksmith: $failed" "failure, standard error the journal"
status=0
(cd "$TKS" && env -u JOURNAL_STREAM PATH="$BUILD:$PATH" timeout 60 "$TICKSMITH" A >/dev/null 2>"$TKS/err") || status=$?
expect_eq "$(cat "$TKS/err")" "ticksmith: $failed" "failure, standard error a file"
# One file for both (a terminal, the journal's one stream): the report's line alone.
status=0
(cd "$TKS" && env -u JOURNAL_STREAM PATH="$BUILD:$PATH" timeout 60 "$TICKSMITH" A >"$TKS/both" 2>&1) || status=$?
expect_eq "$(cat "$TKS/both")" $'Adjusting the system clock now...\n'"$failed" "failure, one file for both"

# Another program holds the directory: a warning, the next run catches up.
(flock -x 9 && TKS_LOCK_WAIT=0 journal_auto "$TKS/out" >"$TKS/status") 9>"$TKS/tksdata.lck"
expect_eq "$(cat "$TKS/status")" 3 "directory in use: exit status"
expect_eq "$(sed 's/ is in use by .*//' "$TKS/out")" "<4>The data directory $TKS/"$'\n<4>No clock adjustment made.' \
  "directory in use"

# A run that does its job has nothing above info: not one line is marked.
set_battery_command "$TKS/tksdata.dat" "tkssim battery-to-dos"
expect_eq "$(journal_auto "$TKS/out")" 0 "good run: exit status"
grep -q "^The amount of system clock adjustment was " "$TKS/out" || fail "good run: no report in: $(cat "$TKS/out")"
! grep -q '^<[0-7]>' "$TKS/out" || fail "good run: a line marked: $(cat "$TKS/out")"

# Standard error is judged on its own.
expect_eq "$(journal_auto "$TKS/err" TKS_CLOCK=cmos)" 1 "no platform: exit status"
grep -qx '<3>ticksmith: TKS_CLOCK must be .*' "$TKS/err" || fail "no platform: $(cat "$TKS/err")"
expect_eq "$(journal_auto "$TKS/out" TKS_CLOCK=cmos)" 1 "no platform, stdout the journal: exit status"
grep -qx 'ticksmith: TKS_CLOCK must be .*' "$TKS/err" || fail "no platform, stdout the journal: $(cat "$TKS/err")"
echo "ok"
