# ticksmith A under faults: whatever goes wrong, the correction is applied once or not at all, the
# data file says which, the run says what happened and its exit status is not 0 when something
# was not done. Every case ends with one good run after the fault has gone, and the DOS clock and
# the RTC moved exactly once by the correction.
#
# This file: damaged, linked and unwritable data files and files others can write (the other
# faults are in auto_faults_test.sh and auto_faults_battery_test.sh).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"

# Damaged data files: an unknown system type corrects nothing; a carried fraction out of range is
# taken as 0, with a warning, and the correction goes on.
damaged_cases=(
  "cut before record 19|truncate -s 144 @FILE@|1|The data file says system type 0; run TICKSMITH to set the system type. No clock adjustment made."
  "system type 3|datafile set @FILE@ 19 float 3|1|The data file says system type 3; run TICKSMITH to set the system type. No clock adjustment made."
  "record 9 NaN|datafile set @FILE@ 9 float nan|0|The data file's fraction of a second carried ahead of the RTC (NaN) is not between 0 and 1; it is taken as 0."
  "record 9 five|datafile set @FILE@ 9 float 5|0|The data file's fraction of a second carried ahead of the RTC (5) is not between 0 and 1; it is taken as 0."
)
i=0
for c in "${damaged_cases[@]}"; do
  IFS='|' read -r what damage expected line <<<"$c"
  new_pc "damaged-$i" 2
  cp "$TKS/tksdata.dat" "$TKS/good.dat"
  eval "${damage//@FILE@/\"\$TKS/tksdata.dat\"}"
  before=$(md5sum <"$TKS/tksdata.dat")
  expect_eq "$(auto)" "$expected" "$what: exit status"
  expect_line "$line" "$what"
  if [ "$expected" = 1 ]; then
    expect_eq "$(md5sum <"$TKS/tksdata.dat")" "$before" "$what: data file untouched"
    expect_moved 0 "$what"
    cp "$TKS/good.dat" "$TKS/tksdata.dat"
    expect_eq "$(auto)" 0 "$what: next run"
  else
    expect_near "$(datafile get "$TKS/tksdata.dat" 9 float)" 0.4 0.01 "$what: the fraction carried now"
  fi
  expect_moved 1 "$what"
  i=$((i + 1))
done

# A data file linked from elsewhere is updated where it lives, keeps its mode, and a temporary
# file a killed run left behind is removed.
new_pc linked 2
mkdir -p "$WORK/linked-real"
chmod 700 "$WORK/linked-real"
mv "$TKS/tksdata.dat" "$WORK/linked-real/tksdata.dat"
chmod 640 "$WORK/linked-real/tksdata.dat"
ln -s "$WORK/linked-real/tksdata.dat" "$TKS/tksdata.dat"
echo stale >"$WORK/linked-real/tksdata.dat.tmp99999"
expect_eq "$(auto)" 0 "linked data file: exit status"
[ -L "$TKS/tksdata.dat" ] || fail "linked data file: the link was replaced by a file"
expect_eq "$(stat -c %a "$WORK/linked-real/tksdata.dat")" 640 "linked data file: mode kept"
expect_eq "$(ls "$WORK/linked-real")" tksdata.dat "linked data file: temporary files left"
expect_moved 1 "linked data file"

# A full disk: the new data file cannot be prepared, so no clock is set.
if [ "$(id -u)" = 0 ] && mkdir -p "$WORK/disk" && mount -t tmpfs -o size=16k tmpfs "$WORK/disk" 2>/dev/null; then
  trap 'umount "$WORK/disk" 2>/dev/null || true; rm -rf "$WORK"' EXIT
  new_pc full-disk 2
  # The PC lives on the small disk too, but only the data file's directory must fill up.
  mv "$TKS"/* "$WORK/disk/"
  rmdir "$TKS"
  ln -s "$WORK/disk" "$TKS"
  chmod 700 "$WORK/disk"
  export TKS_SIM="$WORK/full-disk.sim"
  mv "$WORK/disk/tkssim.dat" "$TKS_SIM"
  dd if=/dev/zero of="$WORK/disk/filler" bs=1k count=64 2>/dev/null || true
  before=$(md5sum <"$TKS/tksdata.dat")
  status=0
  PATH="$BUILD:$PATH" timeout 60 "$TICKSMITH" A >"$WORK/full-disk.out" 2>&1 || status=$?
  expect_eq "$status" 1 "full disk: exit status"
  grep -q "^The clock was not set: the data file cannot be written (.*No space left on device)).$" "$WORK/full-disk.out" ||
    fail "full disk: $(cat "$WORK/full-disk.out")"
  expect_eq "$(md5sum <"$TKS/tksdata.dat")" "$before" "full disk: data file untouched"
  expect_moved 0 "full disk"
  rm "$WORK/disk/filler"
  expect_eq "$(PATH="$BUILD:$PATH" "$TICKSMITH" A >/dev/null; echo $?)" 0 "full disk: next run"
  expect_moved 1 "full disk"
  unset TKS_SIM
else
  echo "full disk: skipped (needs root and a tmpfs mount)"
fi

# Under the shipped service root has no CAP_CHOWN: a data file whose group is not root's is
# stored all the same (its group becomes root's), and stays root's own.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  new_pc no-chown 2
  chgrp 4 "$TKS/tksdata.dat"
  status=0
  (cd "$TKS" && setpriv --bounding-set=-chown,-sys_time timeout 60 "$TICKSMITH" A >"$TKS/out" 2>&1) || status=$?
  expect_eq "$status" 0 "group not root's, no CAP_CHOWN: exit status ($(cat "$TKS/out"))"
  expect_eq "$(stat -c %u "$TKS/tksdata.dat")" 0 "group not root's, no CAP_CHOWN: owner"
  expect_moved 1 "group not root's, no CAP_CHOWN"
else
  echo "group not root's, no CAP_CHOWN: skipped (needs root and setpriv)"
fi

# Run as root, the data file decides what the run does; a file or directory that another user
# can write is refused before anything is read from it, and its battery-clock command is not run.
if [ "$(id -u)" = 0 ]; then
  untrusted_cases=(
    "file writable by all|chmod 666 @FILE@|the data file $WORK/untrusted-0/tksdata.dat can be written by others (mode 0666)"
    "directory writable by all|chmod 777 @DIR@|the data directory $WORK/untrusted-1/ can be written by others (mode 0777)"
    "file of another user|chown 65534 @FILE@|the data file $WORK/untrusted-2/tksdata.dat belongs to user 65534, neither to root nor to the user this run is"
  )
  i=0
  for c in "${untrusted_cases[@]}"; do
    IFS='|' read -r what change reason <<<"$c"
    new_pc "untrusted-$i" 1
    set_battery_command "$TKS/tksdata.dat" "touch ran; tkssim battery-to-dos"
    change=${change/@DIR@/$TKS}
    change=${change/@FILE@/$TKS/tksdata.dat}
    $change
    before=$(md5sum <"$TKS/tksdata.dat")
    expect_eq "$(auto)" 1 "$what: exit status"
    expect_eq "$(cat "$TKS/out")" \
      "TICKSMITH may set the clock and takes no orders from files others can write: $reason. Nothing was changed." \
      "$what: message"
    [ ! -e "$TKS/ran" ] || fail "$what: the battery-clock command ran"
    expect_eq "$(md5sum <"$TKS/tksdata.dat")" "$before" "$what: data file untouched"
    expect_moved 0 "$what"
    chmod 700 "$TKS"
    chmod 644 "$TKS/tksdata.dat"
    chown 0 "$TKS/tksdata.dat"
    expect_eq "$(auto)" 0 "$what: next run"
    expect_near "$(sim_value dos_error)" "$CORRECTION" 0.1 "$what: next run"
    i=$((i + 1))
  done
else
  echo "files others can write: skipped (needs root)"
fi
# The simulated PC out of reach after the programs have started (its lock cannot be opened, as
# for a user who cannot write its directory): a message and status 1, never an abort, and nothing
# changed. ticksmith A and tksntp both read the clock through it.
unreachable_cases=(
  "ticksmith A|ticksmith|"
  "tksntp|tksntp|; no adjustment stored."
)
i=0
for c in "${unreachable_cases[@]}"; do
  IFS='|' read -r what program tail <<<"$c"
  new_pc "unreachable-$i" 2
  rm -f "$TKS/tkssim.dat.lock"
  mkdir "$TKS/tkssim.dat.lock"
  before=$(md5sum <"$TKS/tksdata.dat")
  status=0
  if [ "$program" = ticksmith ]; then
    status=$(auto)
  else
    (cd "$TKS" && timeout 60 "$BUILD/tksntp" 127.0.0.1:9 >"$TKS/out" 2>"$TKS/err") || status=$?
  fi
  expect_eq "$status" 1 "$what, the PC out of reach: exit status"
  expect_eq "$(cat "$TKS/err")" \
    "$program: stopped on an error: cannot open $TKS/tkssim.dat.lock: Is a directory$tail" "$what: message"
  expect_eq "$(md5sum <"$TKS/tksdata.dat")" "$before" "$what: data file untouched"
  rmdir "$TKS/tkssim.dat.lock"
  expect_moved 0 "$what"
  expect_eq "$(auto)" 0 "$what: next run"
  expect_moved 1 "$what: next run"
  i=$((i + 1))
done
echo "auto faults: all cases passed"
