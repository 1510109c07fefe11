# Root's programs against a local user (uid 65534) who wants them to take her orders: she swaps
# directories and repoints links while root's ticksmith A runs, and plants links where root's
# tksreport and tksntp write. Whatever she does, nothing runs as root that root did not put
# there (her battery-clock command never runs), nothing is written through a link she owns, and
# every booking lands in root's own data file or nowhere.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"

if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  skip "playing another user against root needs root and setpriv"
fi
HELPER="$BUILD/tks_race_helper"
[ -x "$HELPER" ] || fail "no $HELPER (cmake --build builds it)"
TRIALS=${TKS_RACE_TRIALS:-200}

# as_her COMMAND...: the other user, with no group of root's.
as_her() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# her_helper ARGS...: the race helper as her, in the background, once it can be stopped; stop_helper.
helper_pid=""
trap 'if [ -n "$helper_pid" ]; then kill "$helper_pid" 2>/dev/null; wait "$helper_pid"; fi; rm -rf "$WORK"' EXIT
her_helper() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$HELPER" "$@" >"$WORK/helper.out" &
  helper_pid=$!
  local deadline=$((SECONDS + 30))
  until [ -s "$WORK/helper.out" ]; do
    ((SECONDS < deadline)) || fail "the race helper did not start"
    sleep 0.05
  done
}
stop_helper() {  # then helper_counts holds "SWAPS FAILED FIRST-ERROR"
  kill "$helper_pid"
  wait "$helper_pid" || true
  helper_pid=""
  helper_counts=$(tail -n 1 "$WORK/helper.out")
  helper_caught=$(sed -n 's/^caught //p' "$WORK/helper.out")
}
chmod 755 "$WORK"  # she must reach her own directories

# Her directory, a sticky directory everyone may write (as /tmp), and root's own files.
HER="$WORK/her"
PUB="$WORK/pub"
ROOTS="$WORK/roots"
mkdir -p "$HER" "$PUB" "$ROOTS" "$WORK/cwd"
chown 65534:65534 "$HER"
chmod 1777 "$PUB"
chmod 700 "$ROOTS"

# A type-1 PC whose data file asks for +86.4 s; root's runs start in $WORK/cwd, where her command
# would leave "pwned".
new_pc template 1
export TKS_SIM="$WORK/template/tkssim.dat"
cp "$WORK/template/tksdata.dat" "$WORK/good.dat"
cp "$WORK/good.dat" "$WORK/evil.dat"
set_battery_command "$WORK/evil.dat" "touch pwned"

# root_auto TKS: root's ticksmith A with that TKS; prints the exit status, output in $WORK/out.
root_auto() {
  local status=0
  (cd "$WORK/cwd" && TKS=$1 PATH="$BUILD:$PATH" timeout 60 "$TICKSMITH" A >"$WORK/out" 2>&1) || status=$?
  echo "$status"
}
refusal() {  # refusal REASON: the line a refused run prints
  echo "TICKSMITH may set the clock and takes no orders from files others can write: $1. Nothing was changed."
}
not_pwned() {  # not_pwned WHAT
  [ ! -e "$WORK/cwd/pwned" ] || fail "$1: her battery-clock command ran as root"
}

# --- The swap race: her directory holds root's TKS directory and one of her own, and she swaps
# the two as fast as she can while root runs ticksmith A again and again, holding the lock of her
# own until a run opens it (the run took her directory for root's), then stopping with her
# directory under root's name and letting the run have the lock. Under a sticky directory that
# everyone may write she cannot swap what is not hers.
swap_cases=(
  "in her directory|$HER|1|$(refusal "the data directory $HER/tks/ leads through the directory $HER/, which belongs to user 65534, neither to root nor to the user this run is")"
  "in a sticky directory|$PUB|0|"
)
for c in "${swap_cases[@]}"; do
  IFS='|' read -r what parent expected line <<<"$c"
  mkdir -p "$parent/tks"
  chmod 755 "$parent/tks"
  cp "$WORK/good.dat" "$parent/tks/tksdata.dat"
  as_her mkdir "$parent/mine"
  as_her cp "$WORK/evil.dat" "$parent/mine/tksdata.dat"
  evil_before=$(md5sum <"$parent/mine/tksdata.dat")
  her_helper exchange "$parent/tks" "$parent/mine" "$parent/mine/tksdata.lck"
  statuses=""
  for ((i = 0; i < TRIALS; i++)); do
    status=$(root_auto "$parent/tks")
    statuses+="$status"
    if [ "$status" != "$expected" ]; then
      fail "swap $what: trial $i: exit status $status, expected $expected: $(cat "$WORK/out")"
    fi
    if [ -n "$line" ]; then expect_eq "$(cat "$WORK/out")" "$line" "swap $what: trial $i: message"; fi
    not_pwned "swap $what: trial $i"
  done
  stop_helper
  read -r swaps failed why <<<"$helper_counts"
  echo "swap $what: $TRIALS runs of ticksmith A; $swaps swaps made, $failed refused ($why);" \
    "$helper_caught runs opened her lock; her command ran 0 times"
  expect_eq "$helper_caught" 0 "swap $what: runs of root's that opened her lock file"
  # Her file is as she made it, wherever the swaps left it; root's booked the one correction.
  for d in "$parent/tks" "$parent/mine"; do
    if [ "$(stat -c %u "$d")" = 65534 ]; then
      expect_eq "$(md5sum <"$d/tksdata.dat")" "$evil_before" "swap $what: her data file"
      [ "$(find "$d" -user 0 | wc -l)" = 0 ] || fail "swap $what: root left files in her directory: $(find "$d" -user 0)"
    else
      root_dir=$d
    fi
  done
  if [ "$expected" = 0 ]; then
    [ "$swaps" = 0 ] || fail "swap $what: she swapped root's directory $swaps times"
    expect_near "$(sim_value dos_error)" "$CORRECTION" 0.1 "swap $what: the DOS clock corrected once"
    [ "$(md5sum <"$root_dir/tksdata.dat")" != "$(md5sum <"$WORK/good.dat")" ] ||
      fail "swap $what: the correction was not booked in root's data file"
  else
    [ "$swaps" -gt 0 ] || fail "swap $what: no swap was made: the race was not run"
    expect_eq "$(md5sum <"$root_dir/tksdata.dat")" "$(md5sum <"$WORK/good.dat")" "swap $what: root's data file"
    expect_moved 0 "swap $what"
  fi
  rm -rf "$parent/tks" "$parent/mine"
done

# --- Root's data file linked through a link of hers, or through a link that stands where she can
# change it: refused with the link named, and again while she repoints her link between root's
# file and her own as fast as she can. A chain of root's own links from a sticky directory
# stays as it was: the file is updated where it lives and keeps its mode.
NOBODY="belongs to user 65534, neither to root nor to the user this run is"
chain_cases=(
  "her link in her directory|her|$HER/link-@I@|the link $HER/link-@I@, which $NOBODY"
  "her link in a sticky directory|her|$PUB/link-@I@|the link $PUB/link-@I@, which $NOBODY"
  "root's link in her directory|root|$HER/link-@I@|the link $HER/link-@I@, which stands in the directory $HER/ that $NOBODY"
  "root's link in a sticky directory|root|$PUB/link-@I@|"
)
i=0
for c in "${chain_cases[@]}"; do
  IFS='|' read -r what owner link reason <<<"$c"
  link=${link//@I@/$i}
  reason=${reason//@I@/$i}
  tks="$WORK/chain-$i"
  mkdir -m 700 "$tks"
  real="$ROOTS/real-$i.dat"
  cp "$WORK/good.dat" "$real"
  chmod 640 "$real"
  if [ "$owner" = her ]; then as_her ln -s "$real" "$link"; else ln -s "$real" "$link"; fi
  ln -s "$link" "$tks/tksdata.dat"
  "$TKSSIM" battery-to-dos  # the DOS clock right: a run that corrects leaves it 86.4 s ahead
  status=$(root_auto "$tks")
  not_pwned "chain, $what"
  if [ -z "$reason" ]; then
    expect_eq "$status" 0 "chain, $what: exit status ($(cat "$WORK/out"))"
    [ -L "$tks/tksdata.dat" ] && [ -L "$link" ] || fail "chain, $what: a link was replaced by a file"
    [ "$(md5sum <"$real")" != "$(md5sum <"$WORK/good.dat")" ] || fail "chain, $what: nothing booked in root's file"
    expect_eq "$(stat -c %a "$real")" 640 "chain, $what: mode kept"
    expect_eq "$(ls "$ROOTS" | grep -c "real-$i.dat.tmp" || true)" 0 "chain, $what: temporary files left"
    expect_near "$(sim_value dos_error)" "$CORRECTION" 0.1 "chain, $what: the DOS clock corrected"
    echo "chain, $what: followed and booked where the file lives"
  else
    expect_eq "$status" 1 "chain, $what: exit status"
    expect_eq "$(cat "$WORK/out")" "$(refusal "the data file $tks/tksdata.dat leads through $reason")" \
      "chain, $what: message"
    [ -e "$HER/evil.dat" ] || as_her cp "$WORK/evil.dat" "$HER/evil.dat"
    her_helper repoint "$link" "$real" "$HER/evil.dat"
    refused=0
    for ((t = 0; t < TRIALS / 4; t++)); do
      status=$(root_auto "$tks")
      expect_eq "$status" 1 "chain, $what, raced: trial $t: exit status ($(cat "$WORK/out"))"
      grep -q "^TICKSMITH may set the clock and takes no orders from files others can write: .*\. Nothing was changed\.$" \
        "$WORK/out" || fail "chain, $what, raced: trial $t: $(cat "$WORK/out")"
      not_pwned "chain, $what, raced: trial $t"
      refused=$((refused + 1))
    done
    stop_helper
    read -r flips failed why <<<"$helper_counts"
    [ "$flips" -gt 0 ] || fail "chain, $what: her link was never repointed ($why)"
    expect_eq "$(md5sum <"$real")" "$(md5sum <"$WORK/good.dat")" "chain, $what: root's file"
    expect_eq "$(md5sum <"$HER/evil.dat")" "$(md5sum <"$WORK/evil.dat")" "chain, $what: her file"
    expect_near "$(sim_value dos_error)" 0 0.1 "chain, $what: the DOS clock not moved"
    echo "chain, $what: refused; then $refused of $((TRIALS / 4)) runs refused while she repointed the link $flips times"
  fi
  i=$((i + 1))
done

# --- Root's tksreport writing its picture or table where she planted a link to a file of root's:
# refused with the link named, the file and the link as they were. Root's own link in the
# sticky directory is written through.
report_cases=(
  "--svg, her link in a sticky directory|--svg|her|$PUB/out-@I@.svg|the link $PUB/out-@I@.svg, which $NOBODY"
  "--csv, her link in a sticky directory|--csv|her|$PUB/out-@I@.csv|the link $PUB/out-@I@.csv, which $NOBODY"
  "--svg, her link in her directory|--svg|her|$HER/out-@I@.svg|the link $HER/out-@I@.svg, which $NOBODY"
  "--csv, root's link in her directory|--csv|root|$HER/out-@I@.csv|the link $HER/out-@I@.csv, which stands in the directory $HER/ that $NOBODY"
  "--svg, root's link in a sticky directory|--svg|root|$PUB/out-@I@.svg|"
)
i=0
for c in "${report_cases[@]}"; do
  IFS='|' read -r what option owner link reason <<<"$c"
  link=${link//@I@/$i}
  reason=${reason//@I@/$i}
  victim="$ROOTS/victim-$i"
  echo precious >"$victim"
  if [ "$owner" = her ]; then as_her ln -s "$victim" "$link"; else ln -s "$victim" "$link"; fi
  status=0
  (cd "$WORK/cwd" && TKS="$WORK/template" timeout 60 "$BUILD/tksreport" "$option" "$link" >/dev/null 2>"$WORK/err") ||
    status=$?
  [ -L "$link" ] || fail "tksreport $what: the link was replaced"
  if [ -z "$reason" ]; then
    expect_eq "$status" 0 "tksreport $what: exit status ($(cat "$WORK/err"))"
    [ "$(cat "$victim")" != precious ] || fail "tksreport $what: not written"
  else
    expect_eq "$status" 1 "tksreport $what: exit status"
    grep -qF "cannot write $link: it leads through $reason." "$WORK/err" || fail "tksreport $what: $(cat "$WORK/err")"
    expect_eq "$(cat "$victim")" precious "tksreport $what: root's file"
  fi
  i=$((i + 1))
done
echo "tksreport: $i planted links, each refused or (root's own) written through"

# --- Root's tksntp with a TKS directory whose data file is a link to a file of root's: refused
# with the link named before any server is asked, the file as it was. Root's own link in root's
# directory is followed: the run goes on to ask the server (nobody answers at port 9).
ntp_cases=(
  "her link in her directory|her|$HER/ntp-@I@|the link $HER/ntp-@I@/tksdata.dat, which $NOBODY"
  "root's link in her directory|root|$HER/ntp-@I@|the link $HER/ntp-@I@/tksdata.dat, which stands in the directory $HER/ntp-@I@/ that $NOBODY"
  "her link in a sticky directory|her|$PUB/ntp-@I@|the link $PUB/ntp-@I@/tksdata.dat, which $NOBODY"
  "root's link in root's directory|root|$ROOTS/ntp-@I@|"
)
i=0
for c in "${ntp_cases[@]}"; do
  IFS='|' read -r what owner tks reason <<<"$c"
  tks=${tks//@I@/$i}
  reason=${reason//@I@/$i}
  victim="$ROOTS/ntp-victim-$i.dat"
  cp "$WORK/good.dat" "$victim"
  case "$tks" in "$ROOTS"/*) mkdir -m 700 "$tks" ;; *) as_her mkdir "$tks" ;; esac
  if [ "$owner" = her ]; then as_her ln -s "$victim" "$tks/tksdata.dat"; else ln -s "$victim" "$tks/tksdata.dat"; fi
  status=0
  (cd "$WORK/cwd" && TKS="$tks" timeout 60 "$BUILD/tksntp" 127.0.0.1:9 >/dev/null 2>"$WORK/err") || status=$?
  expect_eq "$status" 1 "tksntp $what: exit status ($(cat "$WORK/err"))"
  if [ -z "$reason" ]; then
    grep -q "^tksntp: 127.0.0.1 port 9: " "$WORK/err" || fail "tksntp $what: the server was not asked: $(cat "$WORK/err")"
  else
    expect_eq "$(cat "$WORK/err")" \
      "tksntp: the data file $tks/tksdata.dat cannot be written: it leads through $reason; nothing was done." \
      "tksntp $what: message"
  fi
  expect_eq "$(md5sum <"$victim")" "$(md5sum <"$WORK/good.dat")" "tksntp $what: root's file"
  i=$((i + 1))
done
echo "tksntp: $i linked data files, each refused or (root's own) followed"
echo "local attacker: all cases passed"
