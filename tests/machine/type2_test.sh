# Type 2 on a real kernel and CMOS RTC (rtc_cmos, /dev/rtc0): ticksmith A moves the RTC by the
# whole seconds of the amount, keeping the phase of its second, and the system clock follows the
# RTC's second edge plus the fraction carried in the data file. Judged by the kernel's clocks:
# the RTC against CLOCK_MONOTONIC at its second edge, and CLOCK_REALTIME against the RTC. The
# waits for the RTC's second take most of a run; they must wait (for the update interrupt, or
# polling with sleeps), not spin: the run's processor time stays under a quarter of its length.
# Last, an RTC date the CMOS clock refuses (the kernel's driver takes no year past 2069): the run
# says so and the system clock does not land anywhere but where the correction puts it.
source "$(dirname "$0")/vm_lib.sh"

# A factor of 1E+8 (a second every three years) and the anchor placed so that a run at the guest's
# time (this machine's UTC time, to a minute) owes the amount; a minute off changes it by 0.6 us.
amounts=(2.5 -1.25 3600.25)
factor=1e8
for i in "${!amounts[@]}"; do
  f="$VM_FILES/owe$i.dat"
  datafile_new "$f" 2
  datafile set "$f" 3 float "$factor"
  datafile set "$f" 4 float "$(python3 -c "print(repr($(utc_clock_value_now 30) - ${amounts[$i]} * $factor))")"
done
# The refused date: the guest set to 2069-12-31 20:00 UTC, owing six hours (2070-01-01 02:00).
refused_at="2069-12-31 20:00:00"
refused_amount=21600
datafile_new "$VM_FILES/refused.dat" 2
datafile set "$VM_FILES/refused.dat" 3 float 1e6
datafile set "$VM_FILES/refused.dat" 4 float "$(python3 -c "print(repr($(clock_value_of "$refused_at" 2) - $refused_amount * 1e6))")"

vm_boot type2 <<SH
for i in 0 1 2; do
  cp /files/owe\$i.dat "\$TKS/tksdata.dat"
  report "owe\$i.before" "\$(clock_probe state)"
  run_reported "owe\$i.run" ticksmith A
  report "owe\$i.after" "\$(clock_probe state)"
  report_file "owe\$i.data" "\$TKS/tksdata.dat"
done
date -u -s "$refused_at" >/dev/null && hwclock -u -w
cp /files/refused.dat "\$TKS/tksdata.dat"
report refused.before "\$(clock_probe state)"
run_reported refused.run ticksmith A
report refused.after "\$(clock_probe state)"
report_file refused.data "\$TKS/tksdata.dat"
SH

failures=()
few_ms=5000000
# Where the system clock stands against the RTC after the copy: the RTC's edge is found to a
# millisecond by reading it from just before the edge expected (the update interrupt alone wakes
# the wait 8-11 ms late under software emulation); measured within 1 ms of the carried fraction.
sync_ms=5000000
printf '%-9s %-11s %-15s %-15s %-20s %-20s %s\n' asked "RTC moved" "system clock" "against RTC" "carried" "booked" \
  "real/processor s"
for i in "${!amounts[@]}"; do
  asked=${amounts[$i]}
  whole=$(python3 -c "import math; print(math.floor($asked))")
  fraction=$(python3 -c "import math; print($asked - math.floor($asked))")
  rtc_moved=$(($(vm_word type2 "owe$i.after" rtc_ns) - $(vm_word type2 "owe$i.before" rtc_ns)))
  # Where the system clock landed, against the RTC as it stood before the run (the run starts by
  # setting the system clock from the RTC plus the carried fraction, here 0).
  landed=$(($(vm_word type2 "owe$i.after" sys_ns) - $(vm_word type2 "owe$i.before" rtc_ns)))
  ahead=$(vm_word type2 "owe$i.after" sys_rtc_ns)
  data=$(vm_result type2 "owe$i.data")
  carried=$(record_of_hex "$data" 9)
  booked=$(record_of_hex "$data" 18)
  read -r real cpu <<<"$(vm_result type2 "owe$i.run.time" | awk '{ print $2, $4 + $6 }')"
  printf '%-9s %-11s %-15s %-15s %-20s %-20s %s\n' "$asked" "$(ms_of_ns $rtc_moved) ms" "$(ms_of_ns $landed) ms" \
    "$(ms_of_ns "$ahead") ms" "$carried" "$booked" "$real/$cpu"
  awk -v r="$real" -v c="$cpu" 'BEGIN { exit !(r > 0 && c <= r / 4) }' ||
    failures+=("owing $asked: $cpu s of processor time in a run of $real s")
  status=$(vm_result type2 "owe$i.run.status")
  [ "$status" = 0 ] || failures+=("owing $asked: exit status $status: $(vm_result type2 "owe$i.run.out" | tr '\n' ' ')")
  before_edge=$(vm_edge type2 "owe$i.before")
  after_edge=$(vm_edge type2 "owe$i.after")
  within "$rtc_moved" "$(ns_of "$whole")" $((few_ms + before_edge + after_edge)) ||
    failures+=("owing $asked: the RTC moved $(ms_of_ns $rtc_moved) ms, not $whole s")
  within "$ahead" "$(ns_of "$fraction")" $((sync_ms + after_edge)) ||
    failures+=("owing $asked: the system clock is $(ms_of_ns "$ahead") ms ahead of the RTC, not $fraction s")
  within "$landed" "$(ns_of "$asked")" $((sync_ms + before_edge)) ||
    failures+=("owing $asked: the system clock moved $(ms_of_ns $landed) ms from the RTC's time")
  within "$(ns_of "$carried")" "$(ns_of "$fraction")" 1000 || failures+=("owing $asked: carried fraction $carried")
  within "$(ns_of "$booked")" "$(ns_of "$asked")" 1000 || failures+=("owing $asked: booked $booked")
done

# The refused RTC date: told, the RTC left on its date and its carried fraction, and the system
# clock either moved by the whole amount (the DOS clock alone corrected, and booked) or, with a
# failing exit status and the data file as it was, not moved at all.
out=$(vm_result type2 refused.run.out | tr '\n' ' ')
status=$(vm_result type2 refused.run.status)
landed=$(($(vm_word type2 refused.after sys_ns) - $(vm_word type2 refused.before rtc_ns)))
rtc_moved=$(($(vm_word type2 refused.after rtc_ns) - $(vm_word type2 refused.before rtc_ns)))
data=$(vm_result type2 refused.data)
echo "refused RTC date: exit status $status; the system clock moved $(ms_of_ns $landed) ms from the RTC's" \
  "time, the RTC $(ms_of_ns $rtc_moved) ms (now $(vm_word type2 refused.after rtc)); output: $out"
case $out in
  *"The clock was not set: the real-time clock refused"*) ;;
  *) failures+=("refused RTC date: not reported: [$out]") ;;
esac
refused_edges=$(($(vm_edge type2 refused.before) + $(vm_edge type2 refused.after)))
within "$rtc_moved" 0 $((few_ms + refused_edges)) || failures+=("refused RTC date: the RTC moved $(ms_of_ns $rtc_moved) ms")
within "$(ns_of "$(record_of_hex "$data" 9)")" 0 1000 ||
  failures+=("refused RTC date: carried fraction booked as $(record_of_hex "$data" 9)")
if [ "$status" = 0 ]; then
  within "$landed" "$(ns_of $refused_amount)" $((sync_ms + $(vm_edge type2 refused.before))) ||
    failures+=("refused RTC date: the system clock moved $(ms_of_ns $landed) ms, not $refused_amount s")
  booked=$(record_of_hex "$data" 18)
  within "$(ns_of "$booked")" "$(ns_of $refused_amount)" 1000000 || failures+=("refused RTC date: booked $booked")
else
  # Unmoved, or moved only by the start's copy of the RTC plus the carried fraction (0).
  unmoved=$(($(vm_word type2 refused.after sys_ns) - $(vm_word type2 refused.before sys_ns)))
  within "$unmoved" 0 "$few_ms" || within "$landed" 0 $((sync_ms + $(vm_edge type2 refused.before))) ||
    failures+=("refused RTC date: after a run that failed the system clock is $(ms_of_ns $landed) ms from the RTC's time (moved $(ms_of_ns $unmoved) ms)")
  [ "$data" = "$(od -An -v -tx1 "$VM_FILES/refused.dat" | tr -d ' \n')" ] ||
    failures+=("refused RTC date: the data file changed in a run that failed")
fi

((${#failures[@]} == 0)) || fail "$(printf '%s; ' "${failures[@]}")"
echo "type 2: all checks passed"
