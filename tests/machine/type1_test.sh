# Type 1 on a real kernel: ticksmith A moves the guest's system clock by exactly the amount it
# owes, as the kernel sees it (CLOCK_REALTIME - CLOCK_MONOTONIC, which only a set changes).
# Twenty runs that owe nothing move it less than 1 ms in all; runs owing +1.5 s, -2.25 s and
# +3600.37 s move it by the amount within 1 ms. One boot for all of them.
source "$(dirname "$0")/vm_lib.sh"

# No measurement yet (factor 1E+300): a run owes exactly the correction in effect, record 4.
amounts=(0 1.5 -2.25 3600.37)
for i in "${!amounts[@]}"; do
  datafile_new "$VM_FILES/owe$i.dat" 1
  datafile set "$VM_FILES/owe$i.dat" 4 float "${amounts[$i]}"
done

vm_boot type1 <<'SH'
cp /files/owe0.dat "$TKS/tksdata.dat"
report zero.before "$(clock_probe sys)"
n=1
while [ $n -le 20 ]; do
  run_reported "zero.run" ticksmith A
  report zero.after "$(clock_probe sys)"
  n=$((n + 1))
done
for i in 1 2 3; do
  cp /files/owe$i.dat "$TKS/tksdata.dat"
  report "owe$i.before" "$(clock_probe sys)"
  run_reported "owe$i.run" ticksmith A
  report "owe$i.after" "$(clock_probe sys)"
  report_file "owe$i.data" "$TKS/tksdata.dat"
done
SH

failures=()
# Owing nothing: every run ends well, and the twenty together move the clock less than 1 ms.
statuses=$(vm_result type1 zero.run.status | sort -u | tr '\n' ' ')
[ "$statuses" = "0 " ] || failures+=("owing nothing: exit statuses [$statuses]")
mapfile -t after < <(vm_result type1 zero.after | sed 's/^sys_ns=//')
((${#after[@]} == 20)) || fail "owing nothing: ${#after[@]} of 20 runs reported"
previous=$(vm_word type1 zero.before sys_ns)
start=$previous
moves=()
for a in "${after[@]}"; do
  moves+=("$(ms_of_ns $((a - previous)))")
  previous=$a
done
total=$((previous - start))
echo "owing nothing: 20 runs moved the clock $(ms_of_ns $total) ms in all; each run (ms): ${moves[*]}"
within "$total" 0 1000000 || failures+=("owing nothing: 20 runs moved the clock $(ms_of_ns $total) ms (limit 1 ms)")

# Owing an amount: moved by it within 1 ms, and booked as the last adjustment.
printf '%-10s %-14s %-10s %s\n' asked moved error "booked (record 18)"
for i in 1 2 3; do
  asked=${amounts[$i]}
  status=$(vm_result type1 "owe$i.run.status")
  moved=$(($(vm_word type1 "owe$i.after" sys_ns) - $(vm_word type1 "owe$i.before" sys_ns)))
  error=$((moved - $(ns_of "$asked")))
  booked=$(record_of_hex "$(vm_result type1 "owe$i.data")" 18)
  printf '%-10s %-14s %-10s %s\n' "$asked" "$(ms_of_ns $moved) ms" "$(ms_of_ns $error) ms" "$booked"
  [ "$status" = 0 ] || failures+=("owing $asked: exit status $status: $(vm_result type1 "owe$i.run.out" | tr '\n' ' ')")
  within "$error" 0 1000000 || failures+=("owing $asked s: moved $(ms_of_ns $moved) ms")
  within "$(ns_of "$booked")" "$(ns_of "$asked")" 1000 || failures+=("owing $asked s: booked $booked")
done

((${#failures[@]} == 0)) || fail "$(printf '%s; ' "${failures[@]}")"
echo "type 1: all checks passed"
