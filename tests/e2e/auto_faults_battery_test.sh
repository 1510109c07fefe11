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

# A battery-clock command that floods its output: the report shows at most the first 4096 bytes
# of it and a line saying how much more there was, the flood neither fills the report (nor the
# log file a timer appends it to) nor outlives the command, and a command that then sets the
# clock is followed by the correction as usual. The floods write a word of this run's own, so
# that a survivor is found by name.
word="tks-flood-$$"
survivors() { pgrep -x -f "yes $word" || true; }
flood_cases=(
  # command @ the script it runs (or "") @ exit status @ bytes left out (or "any")
  "sh ./flood@yes $word | head -c 100000000; exec tkssim battery-to-dos@0@$((100000000 - 4096))"
  # A flood on standard error that the command leaves running behind it, once it has written
  # 1000 lines (a FIFO tells the shell so).
  "sh ./flood@rm -f started; mkfifo started; yes $word | { i=0; while [ \$i -lt 1000 ]; do read -r l; echo \"\$l\"; i=\$((i + 1)); done; echo >started; exec cat; } >&2 & read x <started; exec tkssim battery-to-dos@0@any"
  "yes $word@@1@any"
)
i=0
for c in "${flood_cases[@]}"; do
  IFS='@' read -r command script status left_out <<<"$c"
  new_pc "flood-$i" 1
  [ -z "$script" ] || echo "$script" >"$TKS/flood"
  set_battery_command "$TKS/tksdata.dat" "$command"
  what="flooding battery command [${script:-$command}]"
  expect_eq "$(auto)" "$status" "$what: exit status"
  wrote=$(sed -n '/^The battery-clock command wrote:$/,/^(.* bytes more of its output left out here\.)$/p' "$TKS/out")
  [ -n "$wrote" ] || fail "$what: no output shown in: $(head -c 2000 "$TKS/out")"
  shown=$(sed '1d;$d' <<<"$wrote")
  ((${#shown} <= 4096)) || fail "$what: ${#shown} bytes of output shown"
  # Whole lines of the flood, the last one perhaps cut at the bound.
  expect_eq "$(sed '$d; s/^/x/' <<<"$shown" | sort -u)" "x$word" "$what: the lines shown"
  last=$(tail -n 1 <<<"$shown")
  [ -n "$last" ] && [ "${word#"$last"}" != "$word" ] || fail "$what: the last line shown: [$last]"
  more=$(tail -n 1 <<<"$wrote" | sed -n 's/^(\([0-9]*\) bytes more of its output left out here\.)$/\1/p')
  ((more > 0)) || fail "$what: nothing left out: $(tail -n 1 <<<"$wrote")"
  [ "$left_out" = any ] || expect_eq "$more" "$left_out" "$what: bytes left out"
  (($(wc -c <"$TKS/out") < 4096 + 1024)) || fail "$what: a report of $(wc -c <"$TKS/out") bytes"
  # Standard error holds the program's own failure lines at most, nothing of the command's.
  ! grep -qv '^ticksmith: ' "$TKS/err" || fail "$what: standard error: $(head -c 500 "$TKS/err")"
  # A killed process is gone a moment after the signal; a survivor would stay.
  for _ in $(seq 100); do [ -n "$(survivors)" ] || break; sleep 0.05; done
  [ -z "$(survivors)" ] || fail "$what: left running: $(survivors)"
  if [ "$status" = 0 ]; then
    expect_line "The system clock has been adjusted by TICKSMITH." "$what"
    expect_near "$(sim_value dos_error)" "$CORRECTION" 0.1 "$what: the correction"
  else
    expect_line "The battery-clock command failed (still running after 10 s; stopped). No clock adjustment made." \
      "$what"
    expect_moved 0 "$what"
  fi
  i=$((i + 1))
done
