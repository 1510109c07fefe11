# ticksmith A on this machine's real clock, by a user without the right to set it: the set is
# refused with its reason, no history line is written and the data file stays as it was. Then
# "cmake --install" into a temporary prefix, and the installed programs finding their files there.
#
# The real clock must never be set by a test. The run is made only where the right can be taken
# away for certain (a process with no capabilities at all, checked inside that very process just
# before ticksmith starts); otherwise that part is skipped.
source "$(dirname "$0")/lib.sh"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)

cap_sys_time_bit=25
has_cap_sys_time() {  # has_cap_sys_time CAPEFF_HEX
  (( (16#$1 >> cap_sys_time_bit) & 1 ))
}
own_caps=$(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)

# How to run a command without the right: as we are, when we lack it and are not root (root is
# trusted to set the clock and so refuses the directory this test opens to nobody); else as
# nobody with every capability dropped, bounding set included, and no way to gain one back.
drop=()
if has_cap_sys_time "$own_caps" || [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then
    drop=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all --no-new-privs --)
  fi
fi

without_the_right() {  # without_the_right COMMAND...: exit status 99 when the right is still held
  "${drop[@]}" sh -c 'caps=$(sed -n "s/^CapEff:[[:space:]]*//p" /proc/self/status)
    [ $(( (0x$caps >> 25) & 1 )) -eq 0 ] || exit 99
    exec "$@"' sh "$@"
}

run_refused_set() {
  # A directory and a program copy the dropped user can reach.
  chmod 711 "$WORK"
  local dir="$WORK/host"
  mkdir "$dir"
  cp "$BUILD/ticksmith" "$dir/ticksmith"
  chmod 755 "$dir/ticksmith"

  # A data file with a measurement (made on the simulated PC): type 2, AF 86400, history on.
  (cd "$dir" && TKS="$dir" "$BUILD/tkssim" new --at "2020-05-01 12:00:00" --no-rtc >/dev/null &&
    TKS="$dir" "$BUILD/ticksmith" A >/dev/null)
  rm -f "$dir/tkssim.dat" "$dir/history.tks"
  datafile set "$dir/tksdata.dat" 19 float 2
  datafile set "$dir/tksdata.dat" 3 float 86400
  datafile set "$dir/tksdata.dat" 26 int -1
  # The last correction a day ago, by the local time now: about one second to apply.
  datafile set "$dir/tksdata.dat" 4 float "$(python3 -c "print($(clock_value_of "$(date '+%Y-%m-%d %H:%M:%S')") - 86400)")"
  chmod 777 "$dir"
  chmod 666 "$dir/tksdata.dat"
  cp "$dir/tksdata.dat" "$WORK/before.dat"

  local status=0 out
  out=$(cd "$dir" && without_the_right env TKS="$dir" TKS_CLOCK=host "$dir/ticksmith" A) || status=$?
  [ "$status" -ne 99 ] || fail "the right to set the clock could not be dropped"
  expect_eq "$out" "Adjusting the system clock now...
The clock was not set: not permitted to set the system clock (run as root or with CAP_SYS_TIME)." \
    "refused set"
  expect_eq "$status" 1 "exit status of a refused set"
  [ ! -e "$dir/history.tks" ] || fail "history line written for a set that was refused"
  cmp -s "$WORK/before.dat" "$dir/tksdata.dat" || fail "data file changed by a refused set"
}

if [ ${#drop[@]} -eq 0 ] && has_cap_sys_time "$own_caps"; then
  echo "SKIP refused set: this process may set the clock and setpriv is missing to drop that right"
elif ! without_the_right true; then
  echo "SKIP refused set: the right to set the clock cannot be dropped here"
else
  run_refused_set
fi

# Installation into a temporary prefix.
prefix="$WORK/prefix"
cmake --install "$BUILD" --prefix "$prefix" >/dev/null
for f in bin/ticksmith bin/tksmodem bin/tksntp bin/tksreport; do
  [ -x "$prefix/$f" ] || fail "$f not installed"
done
for f in share/man/man1/ticksmith.1 share/man/man1/tksmodem.1 share/man/man1/tksntp.1 share/man/man1/tksreport.1 \
  share/doc/ticksmith/examples/ticksmith-adjust.service share/doc/ticksmith/examples/ticksmith-adjust.timer \
  share/doc/ticksmith/examples/ticksmith.cron; do
  [ -s "$prefix/$f" ] || fail "$f not installed"
done
if [ -e "$SOURCE/docs/tks550.txt" ]; then
  cmp -s "$SOURCE/docs/tks550.txt" "$prefix/share/ticksmith/tks550.txt" || fail "help text not installed"
fi
# The examples run the program where it was installed, with TKS set.
expect_eq "$(grep '^ExecStart=' "$prefix/share/doc/ticksmith/examples/ticksmith-adjust.service")" \
  "ExecStart=$prefix/bin/ticksmith A" "service runs the installed program"
grep -q '^Environment=TKS=/' "$prefix/share/doc/ticksmith/examples/ticksmith-adjust.service" ||
  fail "service does not set TKS"
grep -v '^#' "$prefix/share/doc/ticksmith/examples/ticksmith.cron" | grep -q "TKS=/.* $prefix/bin/ticksmith A" ||
  fail "cron line does not run the installed program with TKS set"
# The man pages format without a warning.
if command -v groff >/dev/null; then
  for page in ticksmith.1 tksmodem.1 tksntp.1 tksreport.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page" 2>&1)
    expect_eq "$warnings" "" "groff warnings for $page"
  done
fi

# The installed programs find their files, although the prefix is not the configured one: a TKS
# directory with only a data file, F1 shows the installed help text and Display m starts the
# installed tksmodem (which fails on a serial port where nothing answers). Without the installed
# files the messages say what is missing, naming the TKS directory's path.
source "$(dirname "$0")/tmux_lib.sh"
# The simulated PC outside the TKS directory, and a data file made in another directory.
mkdir "$WORK/sim" "$WORK/seed" "$WORK/data"
export TKS_SIM="$WORK/sim/tkssim.dat"
"$BUILD/tkssim" new --at "1998-11-05 14:05:03" --zone -5 --no-rtc
TKS="$WORK/seed" "$prefix/bin/ticksmith" A >/dev/null
cp "$WORK/seed/tksdata.dat" "$WORK/data/tksdata.dat"
export TKS="$WORK/data/" TKS_COM1="$WORK/no-modem" TKS_COM2="$WORK/no-modem"

first_line=$(head -n 1 "$SOURCE/docs/tks550.txt" | sed 's/^ *//; s/ *$//')
[ -n "$first_line" ] || fail "docs/tks550.txt starts with an empty line"

tmux_start
tmux_run "cd '$WORK/sim' && '$prefix/bin/ticksmith'"
tmux_wait_for "Press any key to continue..."
tmux_keys x
tmux_wait_for "< SYSTEM TIME"

# F1: the installed help text, from its first line.
tmux_keys F1
tmux_wait_for "to exit.      Screen 1"
tmux_screen | grep -qF -- "$first_line" || { tmux_dump; fail "F1 did not show the installed help text"; }
tmux_keys Escape
tmux_wait_for "< SYSTEM TIME"

# Display m: the installed accessory, ending on its own communications error.
tmux_keys m
tmux_wait_for "Communications error - check the phone line, modem or"
tmux_wait_for "Press any key to continue..."
tmux_screen | grep -qF "tksmodem: $WORK/no-modem:" || { tmux_dump; fail "the accessory did not try the port"; }
tmux_keys x
tmux_wait_for "< SYSTEM TIME"

# Nothing was copied into the TKS directory to get there.
expect_eq "$(cd "$WORK/data" && ls | grep -v '^tksdata\.' || true)" "" "files added to the TKS directory"

# Without the installed files, the messages as before.
rm "$prefix/share/ticksmith/tks550.txt" "$prefix/bin/tksmodem"
tmux_keys F1
tmux_wait_for "TICKSMITH could not fine one of the auxiliary files!"
expect_eq "$(tmux_screen | grep -F 'Either the documentation file')" \
  "Either the documentation file $WORK/data/tks550.txt is missing," "the missing help text's path"
tmux_keys x
tmux_wait_for "< SYSTEM TIME"
tmux_keys m
tmux_wait_for "TKSMODEM.EXE accessory is not available."
tmux_keys x
tmux_wait_for "< SYSTEM TIME"
tmux_quit_ticksmith
echo "host test passed"
