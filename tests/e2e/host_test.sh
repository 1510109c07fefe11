# ticksmith A on this machine's real clock, by a user without the right to set it: the set is
# refused with its reason, no history line is written and the data file stays as it was. Then
# "cmake --install" into a temporary prefix.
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

# How to run a command without the right: as we are, when we lack it; else as nobody with every
# capability dropped, bounding set included, and no way to gain one back.
drop=()
if has_cap_sys_time "$own_caps"; then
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
for f in bin/ticksmith bin/tksmodem; do
  [ -x "$prefix/$f" ] || fail "$f not installed"
done
for f in share/man/man1/ticksmith.1 share/man/man1/tksmodem.1 \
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
  for page in ticksmith.1 tksmodem.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page" 2>&1)
    expect_eq "$warnings" "" "groff warnings for $page"
  done
fi
echo "host test passed"
