# tksntp against servers that behave as public ones do (scripted_ntp_lib.sh, on 127.0.0.1): one
# that rate-limits, kisses of death, a root distance of 14 s, a falseticker among three, servers
# that disagree, a lone server 40 years ahead, a PC reset to 1980 whose true date is 2090, a
# reference time after the transmit time, an unsynchronised server, and four good ones.
#
# Each case is a simulated PC of its own in real time, with a data file as ticksmith creates it;
# the runs go in parallel, each about 6 s (4 requests 2 s apart). The end says the stored error of
# every case that stores and the wall time of the runs with one, three and four servers.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/scripted_ntp_lib.sh"
TKSNTP="$BUILD/tksntp"
OLD_CORRECTION=1.25
YEARS_40=1262304000  # 40 years of 365.25 days

# new_pc NAME TKSSIM-NEW-ARGUMENTS...: $WORK/NAME with a simulated PC in real time in zone 0 and a
# data file for it (standard time, record 27 holding 1.25, a record the programs do not know).
new_pc() {
  local dir="$WORK/$1"
  shift
  mkdir -p "$dir"
  TKS_SIM="$dir/tkssim.dat" "$BUILD/tkssim" new --time real --zone 0 "$@" >/dev/null
  write_ntp_data_file "$dir/tksdata.dat" 0 "$OLD_CORRECTION"
  cp "$dir/tksdata.dat" "$dir/tksdata.before"
}

# The cases: NAME, PC (fast: 1.3 s ahead; y1980: its clock 1980, the true date 2090), the
# scripted servers (NAME=KIND[:SHIFT[:HOLD[:INTERVAL]]], SHIFT "Y2090" for the true time of the
# y1980 PC), tksntp's options, the correction stored ("-" for none) and what standard error says
# (lines that must be in it, split by "|"; "-" for nothing at all).
CASES=(
  "ratelimit;fast;rl=ratelimit;;-1.3;-"
  "strict;fast;st=ratelimit:0:0:60;;-1.3;code RATE (asked too often); not asked again, the 1 answer before it used"
  "kod_deny;fast;deny=kod-DENY;;-;the server sent a kiss-o'-death, code DENY (access denied); not asked again"
  "root_distance;fast;rd=rootdist;;-;: the smallest root distance, 14.0|is more than the 3.000 s allowed"
  "root_distance_raised;fast;rd2=rootdist;--max-distance 15;-1.3;-"
  "falseticker;fast;f1=good::0.02 f2=good:0.5 f3=good::0.03;;-1.3;#f2: offset -0.|a falseticker, left out"
  "no_majority;fast;m1=good m2=good:100;;-;the 2 servers that answered do not agree"
  "lone_40_years;fast;y40=good:$YEARS_40;;-;(40.0 years) is over 1000 s, and no second server agrees: not stored unless --accept-large confirms it."
  "lone_40_years_confirmed;fast;y40c=good:$YEARS_40;--accept-large;$((YEARS_40 - 2)).7;-"
  "pc_1980_servers_2090;y1980;e1=good:Y2090 e2=good:Y2090:0.01 e3=good:Y2090:0.02;;Y2090;-"
  "pc_1980_lone_2090;y1980;e4=good:Y2090;;-;(110.0 years) is over 1000 s"
  "reference_after_transmit;fast;ra=refafter;;-;the server's reference time lies after its transmit time"
  "unsynchronised;fast;un=unsync;;-;the server's clock is not synchronised (stratum 0, leap indicator 3)"
  "four;fast;q1=good q2=good::0.01 q3=good::0.02 q4=good::0.03;;-1.3;-"
)

# The PCs first: the 2090 servers follow the true time of a y1980 PC, read once it exists.
shift_2090=""
for c in "${CASES[@]}"; do
  IFS=';' read -r name pc _ <<<"$c"
  if [ "$pc" = fast ]; then
    new_pc "$name" --dos-offset 1.3
  else
    new_pc "$name" --at "2090-06-01 12:00:00"
    TKS_SIM="$WORK/$name/tkssim.dat" "$BUILD/tkssim" set-dos "1980-06-01 12:00:00" >/dev/null
    # The true time's shift on the host's, read between two looks at the host's clock.
    if [ -z "$shift_2090" ]; then
      read -r shift_2090 shift_uncertainty < <(python3 - "$BUILD/tkssim" "$WORK/$name/tkssim.dat" <<'PY'
import os, subprocess, sys, time
before = time.time()
show = subprocess.run([sys.argv[1], 'show'], env=dict(os.environ, TKS_SIM=sys.argv[2]), capture_output=True,
                      text=True, check=True).stdout
after = time.time()
true = float([l for l in show.splitlines() if l.startswith('true_seconds=')][0].split('=')[1])
print(true - (before + after) / 2, (after - before) / 2)
PY
      )
    fi
  fi
done

scripted=()
for c in "${CASES[@]}"; do
  IFS=';' read -r _ _ servers _ <<<"$c"
  for s in $servers; do scripted+=("${s//Y2090/$shift_2090}"); done
done
start_scripted_ntp "${scripted[@]}"

# Every case at once; each run's wall time in NAME/seconds.
runs=()
for c in "${CASES[@]}"; do
  IFS=';' read -r name _ servers options _ <<<"$c"
  args=()
  for s in $servers; do args+=("127.0.0.1:${NTP_PORT[${s%%=*}]}"); done
  dir="$WORK/$name"
  (
    started=$EPOCHREALTIME
    status=0
    # shellcheck disable=SC2086 # the options are words
    env TKS="$dir" TKS_SIM="$dir/tkssim.dat" TKS_CLOCK=sim "$TKSNTP" $options "${args[@]}" \
      </dev/null >"$dir/out" 2>"$dir/err" || status=$?
    echo "$status" >"$dir/status"
    python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$started" "$EPOCHREALTIME" \
      >"$dir/seconds"
  ) &
  runs+=($!)
done
wait "${runs[@]}"

report=()
for c in "${CASES[@]}"; do
  IFS=';' read -r name pc servers _ expected err <<<"$c"
  dir="$WORK/$name"
  status=$(cat "$dir/status")
  # What standard error must say; "#NAME" is that server as tksntp names it.
  if [ "$err" = - ]; then
    expect_eq "$(cat "$dir/err")" "" "$name: standard error"
  else
    IFS='|' read -ra lines <<<"$err"
    for line in "${lines[@]}"; do
      if [[ "$line" == "#"* ]]; then
        server=${line%%:*}
        server=${server#\#}
        line="127.0.0.1 port ${NTP_PORT[$server]}:${line#*:}"
      fi
      grep -qF -- "$line" "$dir/err" || fail "$name: standard error has no [$line]: $(cat "$dir/err")"
    done
  fi
  if [ "$expected" = - ]; then
    expect_eq "$status" 1 "$name: exit status"
    grep -qx "tksntp: no adjustment stored; the data file keeps its correction." "$dir/err" ||
      fail "$name: no last line: $(cat "$dir/err")"
    cmp -s "$dir/tksdata.before" "$dir/tksdata.dat" || fail "$name: the data file changed"
    expect_eq "$(cat "$dir/out")" "" "$name: standard output"
    continue
  fi
  expect_eq "$status" 0 "$name: exit status ($(cat "$dir/err"))"
  first=$(sed -n 1p "$dir/out")
  [[ "$first" =~ ^"   Time server 127.0.0.1 port "[0-9]+": stratum 2, offset "[-+][0-9]+\.[0-9]{6}" s, round-trip delay "([0-9]+\.[0-9]{6})" s"$ ]] ||
    fail "$name: the server line is [$first]"
  delay=${BASH_REMATCH[1]}
  expect_eq "$(sed -n 2p "$dir/out")" "   System clock has been compared to the time standard." "$name: second line"
  stored=$(datafile get "$dir/tksdata.dat" 27 float)
  # Within a tick of the PC's clock and half the delay, with a little room for the reading's
  # 32-bit float and the poll that saw the tick begin; for 2090, the shift's uncertainty too.
  room=0
  if [ "$expected" = Y2090 ]; then
    expected=$(TKS_SIM="$dir/tkssim.dat" "$BUILD/tkssim" show | sed -n 's/^dos_error=//p')
    expected=${expected#+}
    expected=$(python3 -c "import sys; print(-float(sys.argv[1]))" "$expected")
    room=$shift_uncertainty
  fi
  tolerance=$(python3 -c "print(1 / 18.2065 + $delay / 2 + 0.015 + $room)")
  expect_near "$stored" "$expected" "$tolerance" "$name: record 27"
  python3 - "$dir/tksdata.before" "$dir/tksdata.dat" <<'PY' || fail "$name: a record other than 27 changed"
import sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
sys.exit(0 if len(a) == len(b) and a[:26 * 8] == b[:26 * 8] and a[27 * 8:] == b[27 * 8:] else 1)
PY
  report+=("$(printf '%-26s stored error %+.4f s' "$name" "$(python3 -c "print($stored - ($expected))")")")
done

# What the servers saw: the rate-limiting one answered all four requests, 2 s apart; the strict
# one was asked once more after its answer, and not again after its kiss; the denying one once.
expect_eq "$(ntp_requests rl | awk '{print $2}' | tr '\n' ' ')" "time time time time " "ratelimit: the answers"
ntp_requests rl | awk 'NR > 1 && $1 - last < 1.99 { bad = 1 } { last = $1 } END { exit bad }' ||
  fail "ratelimit: requests less than 2 s apart: $(ntp_requests rl)"
expect_eq "$(ntp_requests st | awk '{print $2, $3}' | tr '\n' ' ')" "time  kiss RATE " "strict: the answers"
expect_eq "$(ntp_requests deny | wc -l)" 1 "kod_deny: requests"
for q in q1 q2 q3 q4; do expect_eq "$(ntp_requests $q | wc -l)" 4 "four: the requests to $q"; done

stop_scripted_ntp
printf '%s\n' "${report[@]}"
echo "wall time: one server $(cat "$WORK/ratelimit/seconds") s, three $(cat "$WORK/falseticker/seconds") s, four $(cat "$WORK/four/seconds") s"
echo "ntp servers end-to-end: all cases passed"
