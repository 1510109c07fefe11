# The interactive program on the guest's serial console, driven from this machine as from a serial
# terminal, once as a vt100 and once as a linux console: the banner, the Display and Clock menus,
# a correction by function key (F2 on the vt100, F4 on the linux console) of the amount a time
# service left in the data file, and Quit. The clock moved by the amount within 1 ms (the kernel's
# CLOCK_REALTIME - CLOCK_MONOTONIC), the correction is booked as F2 or F4 books it, and the line
# discipline is as it was before the program started (stty -g).
source "$(dirname "$0")/vm_lib.sh"

# term key amount shown: the terminal type, the key (its sequence from this machine's terminfo),
# the amount left in record 27, which the adjusted display starts from, and how it shows it.
cases=("vt100 kf2 1.5 1.5" "linux kf4 -2.25 -2.3")
steps="$WORK/steps"
: >"$steps"
guest="$WORK/guest.sh"
: >"$guest"
for c in "${cases[@]}"; do
  read -r term key amount shown <<<"$c"
  datafile_new "$VM_FILES/$term.dat" 1
  datafile set "$VM_FILES/$term.dat" 27 float "$amount"
  sequence=$(tput -T "$term" "$key" | od -An -v -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
  [ -n "$sequence" ] || fail "no $key in this machine's terminfo entry for $term"
  cat >>"$steps" <<STEPS
section $term
output TKSVM $term.start=
# The banner, then the frame with the Display menu and the amount waiting in the adjustment.
screen FOR SUPER ACCURATE SYSTEM CLOCK
screen Press any key to continue...
send x
screen TICKSMITH ver. 5.50, November 1998
screen b  Turn second beep ON and OFF.
screen $shown seconds  < ADJUSTMENT
# The Clock menu and the correction by its function key: the adjustment is used up.
send C
screen F2 Adjust clock, save amount and time for clock speed measurement.
send $sequence
screen 0.0 seconds  < ADJUSTMENT
send D
screen b  Turn second beep ON and OFF.
# Quit: Esc opens the Quit menu, a second Esc ends the program.
send \x1b
screen Esc. Quit, return to DOS.
send \x1b
output TKSVM $term.status=
STEPS
  cat >>"$guest" <<SH
cp /files/$term.dat "\$TKS/tksdata.dat"
report $term.stty_before "\$(stty -g </dev/ttyS0)"
report $term.before "\$(clock_probe sys)"
report $term.start 1
s=0
TERM=$term timeout 120 ticksmith </dev/ttyS0 >/dev/ttyS0 2>&1 || s=\$?
report $term.status \$s
report $term.after "\$(clock_probe sys)"
report $term.stty_after "\$(stty -g </dev/ttyS0)"
report_file $term.data "\$TKS/tksdata.dat"
SH
done

vm_boot interactive --console "$steps" <"$guest"

failures=()
((VM_CONSOLE_STATUS == 0)) || failures+=("the screen did not show what was waited for (above)")
# What a terminal would show as text: the delays some terminfo entries ask for ($<5> in vt100's)
# are for the terminfo library to turn into time, never to be sent.
padding=$(grep -ao '\$<[0-9.*/]*>' "$WORK/interactive.console" | sort | uniq -c | tr -s ' ' | tr '\n' ',') || true
[ -z "$padding" ] || failures+=("terminfo padding sent to the terminal as text (count, text):$padding")
printf '%-7s %-4s %-7s %-13s %-10s %s\n' term key asked moved error booked
for c in "${cases[@]}"; do
  read -r term key amount shown <<<"$c"
  status=$(vm_result interactive "$term.status")
  moved=$(($(vm_word interactive "$term.after" sys_ns) - $(vm_word interactive "$term.before" sys_ns)))
  error=$((moved - $(ns_of "$amount")))
  data=$(vm_result interactive "$term.data")
  # F2 counts the amount as the clock's drift (the last adjustment); F4 moves the clock without
  # counting it (into the correction in effect).
  if [ "$key" = kf2 ]; then record=18; else record=4; fi
  booked=$(record_of_hex "$data" $record)
  printf '%-7s %-4s %-7s %-13s %-10s %s\n' "$term" "${key#k}" "$amount" "$(ms_of_ns $moved) ms" "$(ms_of_ns $error) ms" \
    "record $record: $booked"
  [ "$status" = 0 ] || failures+=("$term: exit status $status")
  within "$error" 0 1000000 || failures+=("$term: ${key#k} of $amount s moved the clock $(ms_of_ns $moved) ms")
  within "$(ns_of "$booked")" "$(ns_of "$amount")" 1000 || failures+=("$term: record $record is $booked")
  before=$(vm_result interactive "$term.stty_before")
  after=$(vm_result interactive "$term.stty_after")
  [ -n "$before" ] && [ "$before" = "$after" ] || failures+=("$term: terminal modes [$before] before, [$after] after")
done

((${#failures[@]} == 0)) || fail "$(printf '%s; ' "${failures[@]}")"
echo "interactive on the serial console: all checks passed"
