# Type 2 beside another reader of the RTC (the kernel lets one process at a time open /dev/rtc0):
# a loop that opens it for 5 ms at a time, as a monitoring "hwclock --show" does, on a second
# virtual CPU; then a program that holds it for the whole run. Every run either corrects the
# clocks as it would alone (the RTC by the whole seconds, the system clock to where the correction
# puts it) or says it could not and exits non-zero with nothing booked and no clock moved: the
# clock never lands anywhere else.
source "$(dirname "$0")/vm_lib.sh"

asked=2.5
factor=1e8
datafile_new "$VM_FILES/owe.dat" 2
datafile set "$VM_FILES/owe.dat" 3 float "$factor"
datafile set "$VM_FILES/owe.dat" 4 float "$(python3 -c "print(repr($(utc_clock_value_now 30) - $asked * $factor))")"
template=$(od -An -v -tx1 "$VM_FILES/owe.dat" | tr -d ' \n')
loop_runs=8
held_runs=2

vm_boot busy --smp 2 <<SH
# run_beside KEY READER...: one run from a fresh data file with the reader going on beside it.
run_beside() {
  key=\$1
  shift
  cp /files/owe.dat "\$TKS/tksdata.dat"
  report "\$key.before" "\$(clock_probe state)"
  "\$@" >/tmp/reader.out 2>&1 &
  reader=\$!
  # A holder has the RTC once it says so.
  n=0
  while [ "\$1 \$2" = "clock_probe hold" ] && ! grep -q held /tmp/reader.out && [ \$n -lt 100 ]; do
    sleep 0.05
    n=\$((n + 1))
  done
  run_reported "\$key.run" timeout 120 ticksmith A
  kill \$reader
  wait \$reader 2>/dev/null
  report "\$key.after" "\$(clock_probe state)"
  report_file "\$key.data" "\$TKS/tksdata.dat"
}
i=1
while [ \$i -le $loop_runs ]; do
  run_beside "loop\$i" clock_probe busy 5 5
  i=\$((i + 1))
done
i=1
while [ \$i -le $held_runs ]; do
  run_beside "held\$i" clock_probe hold 300
  i=\$((i + 1))
done
SH

few_ms=5000000
# Where the system clock stands against the RTC after the copy: the RTC's edge is found to a
# millisecond by reading it from just before the edge expected (the update interrupt alone wakes
# the wait 8-11 ms late under software emulation); measured within 1 ms of the carried fraction.
sync_ms=5000000
whole=$(python3 -c "import math; print(math.floor($asked))")
failures=()
corrected=0
refused=0
# judge KEY: one run, by where the clocks landed.
judge() {
  local key=$1
  local status out before_sys before_rtc after_sys after_rtc data rtc_moved landed edges
  status=$(vm_result busy "$key.run.status")
  out=$(vm_result busy "$key.run.out" | tr '\n' ' ')
  before_sys=$(vm_word busy "$key.before" sys_ns)
  before_rtc=$(vm_word busy "$key.before" rtc_ns)
  after_sys=$(vm_word busy "$key.after" sys_ns)
  after_rtc=$(vm_word busy "$key.after" rtc_ns)
  data=$(vm_result busy "$key.data")
  [ -n "$before_rtc" ] && [ -n "$after_rtc" ] || fail "$key: the probe found no RTC: $(vm_result busy "$key.after")"
  rtc_moved=$((after_rtc - before_rtc))
  # Each bound widened by how far off the probes' RTC edges can be.
  edges=$(($(vm_edge busy "$key.before") + $(vm_edge busy "$key.after")))
  # Against the RTC's time before the run (plus the carried fraction, 0 in these files).
  landed=$((after_sys - before_rtc))
  printf '%-7s %-6s %-13s %-15s %s\n' "$key" "$status" "$(ms_of_ns $rtc_moved) ms" "$(ms_of_ns $landed) ms" "$out"
  if [ "$status" = 0 ]; then
    corrected=$((corrected + 1))
    within "$rtc_moved" "$(ns_of "$whole")" $((few_ms + edges)) || failures+=("$key: the RTC moved $(ms_of_ns $rtc_moved) ms")
    within "$landed" "$(ns_of "$asked")" $((sync_ms + edges)) ||
      failures+=("$key: the system clock landed $(ms_of_ns $landed) ms from the RTC's time, not $asked s")
  else
    refused=$((refused + 1))
    case $out in
      *real-time\ clock* | *RTC*) ;;
      *) failures+=("$key: exit status $status without a word of the RTC: [$out]") ;;
    esac
    [ "$data" = "$template" ] || failures+=("$key: the data file changed in a run that failed")
    within "$rtc_moved" 0 $((few_ms + edges)) || failures+=("$key: the RTC moved $(ms_of_ns $rtc_moved) ms in a run that failed")
    # Unmoved, or moved only by the start's copy of the RTC plus the carried fraction.
    within "$after_sys" "$before_sys" "$few_ms" || within "$landed" 0 $((sync_ms + edges)) ||
      failures+=("$key: the system clock landed $(ms_of_ns $landed) ms from the RTC's time in a run that failed")
  fi
}

echo "each run owes $asked s; RTC moved, the system clock against the RTC before the run:"
printf '%-7s %-6s %-13s %-15s %s\n' run status "RTC moved" "system clock" output
for i in $(seq 1 $loop_runs); do judge "loop$i"; done
for i in $(seq 1 $held_runs); do judge "held$i"; done
echo "$corrected runs corrected the clocks, $refused said they could not"

((${#failures[@]} == 0)) || fail "$(printf '%s; ' "${failures[@]}")"
echo "type 2 beside another RTC reader: all checks passed"
