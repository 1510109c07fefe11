# ticksmith A under faults: whatever goes wrong, the correction is applied once or not at all, the
# data file says which, the run says what happened and its exit status is not 0 when something
# was not done. Every case ends with one good run after the fault has gone, and the DOS clock and
# the RTC moved exactly once by the correction.
#
# This file: a battery-clock command that fails (the other faults are in auto_faults_test.sh and
# auto_faults_files_test.sh).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"

# A battery-clock command that fails leaves the DOS clock where the command left it: no
# correction may be applied to it.
battery_cases=(
  "false|exit status 1"
  "kill -9 \$\$|killed by signal 9 (Killed)"
  "no-such-command-here|exit status 127 (command not found)"
  "sleep 30|still running after 10 s; stopped"
)
i=0
for c in "${battery_cases[@]}"; do
  command=${c%%|*} reason=${c#*|}
  new_pc "battery-$i" 1
  set_battery_command "$TKS/tksdata.dat" "$command"
  before=$(md5sum <"$TKS/tksdata.dat")
  expect_eq "$(auto)" 1 "battery command [$command]: exit status"
  expect_line "The battery-clock command failed ($reason). No clock adjustment made." "battery command [$command]"
  expect_eq "$(md5sum <"$TKS/tksdata.dat")" "$before" "battery command [$command]: data file untouched"
  expect_moved 0 "battery command [$command]"
  set_battery_command "$TKS/tksdata.dat" "tkssim battery-to-dos"
  expect_eq "$(auto)" 0 "battery command [$command]: next run"
  # Set from the battery clock (30 s behind the DOS clock) and then corrected.
  expect_near "$(sim_value dos_error)" "$CORRECTION" 0.1 "battery command [$command]: next run"
  i=$((i + 1))
done
