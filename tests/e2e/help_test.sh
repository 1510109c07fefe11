# --help, -h and --version of ticksmith, tksmodem, tksntp, tksreport, tkssim and actssim: the usage
# or the version line on standard output, status 0, and nothing else happens; an option they do
# not know: a refusal on standard error, and nothing else happens either. Each runs where a real
# start would leave traces: TKS an empty directory, a simulated PC beside it, TKS_COM2 a path a call would
# open, and a terminal type no interactive program could use (the question comes before that
# check too).
source "$(dirname "$0")/lib.sh"

SIM="$WORK/sim/tkssim.dat"
mkdir -p "$WORK/sim" "$WORK/tks"
TKS_SIM="$SIM" "$BUILD/tkssim" new --at "1998-11-05 14:05:03" --no-rtc
sim_before=$(ls -A "$WORK/sim")

USAGE_TICKSMITH="usage: ticksmith        the interactive program on an 80x25 terminal"
USAGE_TKSMODEM="usage: tksmodem         one call to the NIST dial-up time service (ACTS)"
USAGE_TKSNTP="usage: tksntp [--max-delay SECONDS] [--max-distance SECONDS] [--accept-large]"
USAGE_TKSSIM="usage: tkssim COMMAND [ARGUMENTS]"
USAGE_ACTSSIM="usage: actssim --link PATH [--clock sim|host] [--fault NAME] [--once]"
USAGE_TKSREPORT="usage: tksreport [--svg FILE] [--csv FILE] [DIRECTORY]"

# program option first-line
cases=(
  "ticksmith --help      $USAGE_TICKSMITH"
  "ticksmith -h          $USAGE_TICKSMITH"
  "ticksmith --version   ticksmith 5.50, November 1998"
  "tksmodem --help       $USAGE_TKSMODEM"
  "tksmodem -h           $USAGE_TKSMODEM"
  "tksmodem --version    tksmodem 1.02, March 1996"
  "tksntp --help         $USAGE_TKSNTP"
  "tksntp -h             $USAGE_TKSNTP"
  "tksntp --version      tksntp (TICKSMITH) 5.50"
  "tkssim --help         $USAGE_TKSSIM"
  "tkssim -h             $USAGE_TKSSIM"
  "tkssim --version      tkssim (TICKSMITH) 5.50"
  "actssim --help        $USAGE_ACTSSIM"
  "actssim -h            $USAGE_ACTSSIM"
  "actssim --version     actssim (TICKSMITH) 5.50"
  "tksreport --help      $USAGE_TKSREPORT"
  "tksreport -h          $USAGE_TKSREPORT"
  "tksreport --version   tksreport (TICKSMITH) 5.50"
)

for case in "${cases[@]}"; do
  read -r program option first <<<"$case"
  what="$program $option"
  status=0
  TKS="$WORK/tks" TKS_SIM="$SIM" TKS_COM2="$WORK/com2" TERM=dumb \
    "$BUILD/$program" "$option" </dev/null >"$WORK/out" 2>"$WORK/err" || status=$?
  expect_eq "$status" 0 "$what: exit status"
  expect_eq "$(head -n 1 "$WORK/out")" "$first" "$what: first line"
  expect_eq "$(cat "$WORK/err")" "" "$what: standard error"
  if [ "$option" = --version ]; then
    expect_eq "$(wc -l <"$WORK/out")" 1 "$what: one line"
  else
    # A usage names the environment and the exit statuses.
    grep -q "TKS" "$WORK/out" || fail "$what: no environment variable named"
    grep -q "^Exit status" "$WORK/out" || fail "$what: no exit statuses"
  fi
  expect_eq "$(ls -A "$WORK/tks")" "" "$what: the TKS directory stays empty"
  expect_eq "$(ls -A "$WORK/sim")" "$sim_before" "$what: the simulated PC's directory unchanged"
  [ ! -e "$WORK/com2" ] && [ ! -L "$WORK/com2" ] || fail "$what: something appeared at TKS_COM2"
done

# A word beginning with "--" that is no question alone (an option the program does not know, or a
# question beside other words) refuses the command line: which word, and the usage's synopsis, on
# standard error, nothing on standard output, status 2 (tksntp's 4: its 2 says a correction was
# stored), and nothing else happens: no file in the TKS directory, the simulated PC untouched,
# nothing at TKS_COM2. Where strace runs, it also shows that no file under the test's directory was
# so much as looked at.
traced=()
if command -v strace >/dev/null && strace -f -qq -o /dev/null true 2>/dev/null; then
  traced=(strace -f -qq -e trace=%file -o "$WORK/trace")
else
  echo "note: strace is missing or cannot trace here; the files are judged by what they hold"
fi
cp "$SIM" "$WORK/sim.before"
# program|status|arguments|the first line of standard error
refusals=(
  "ticksmith|2|--hlep|ticksmith: unknown option \"--hlep\""
  "ticksmith|2|A --dry-run|ticksmith: unknown option \"--dry-run\""
  "ticksmith|2|--help A|ticksmith: \"--help\" takes no other arguments"
  "ticksmith|2|--|ticksmith: unknown option \"--\""
  "tksmodem|2|--hlep|tksmodem: unknown option \"--hlep\""
  "tksmodem|2|x --version|tksmodem: \"--version\" takes no other arguments"
  "tksntp|4|--hlep 127.0.0.1|tksntp: unknown option \"--hlep\""
  "tkssim|2|--hlep|tkssim: unknown option \"--hlep\""
  "tksreport|2|--hlep $WORK/tks|tksreport: unknown option \"--hlep\""
  "actssim|2|--link $WORK/com2 --hlep|actssim: unknown option \"--hlep\""
)
for case in "${refusals[@]}"; do
  IFS='|' read -r program expected arguments first <<<"$case"
  what="$program $arguments"
  read -r -a words <<<"$arguments"
  status=0
  TKS="$WORK/tks" TKS_SIM="$SIM" TKS_COM2="$WORK/com2" TERM=xterm \
    "$BUILD/$program" "${words[@]}" </dev/null >"$WORK/out" 2>"$WORK/err" || status=$?
  expect_eq "$status" "$expected" "$what: exit status"
  expect_eq "$(head -n 1 "$WORK/err")" "$first" "$what: standard error"
  expect_eq "$(sed -n 2p "$WORK/err" | cut -d' ' -f1-2)" "usage: $program" "$what: the synopsis"
  expect_eq "$(cat "$WORK/out")" "" "$what: standard output"
  expect_eq "$(ls -A "$WORK/tks")" "" "$what: the TKS directory stays empty"
  expect_eq "$(ls -A "$WORK/sim")" "$sim_before" "$what: the simulated PC's directory unchanged"
  cmp -s "$SIM" "$WORK/sim.before" || fail "$what: the simulated PC changed"
  [ ! -e "$WORK/com2" ] && [ ! -L "$WORK/com2" ] || fail "$what: something appeared at TKS_COM2"
  if ((${#traced[@]})); then
    # Once more under strace, which the leak checker of a sanitizer build cannot run beside.
    TKS="$WORK/tks" TKS_SIM="$SIM" TKS_COM2="$WORK/com2" TERM=xterm \
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      "${traced[@]}" "$BUILD/$program" "${words[@]}" </dev/null >/dev/null 2>&1 || true
    grep -q 'execve(' "$WORK/trace" || fail "$what: strace saw nothing of the run"
    # (The program's own start names its arguments.)
    touched=$(grep -v '^[0-9]* *execve(' "$WORK/trace" | grep -F "$WORK/" || true)
    expect_eq "$touched" "" "$what: files looked at"
  fi
done

# Any other tail keeps the meaning it always had. ticksmith: "-A" and "x" start the interactive
# program, which here finds no terminal to take over.
for tail in -A x; do
  status=0
  err=$(TKS="$WORK/tks" TKS_SIM="$SIM" "$BUILD/ticksmith" "$tail" </dev/null 2>&1 >/dev/null) || status=$?
  expect_eq "$status" 1 "ticksmith $tail: exit status"
  expect_eq "$err" "ticksmith: TICKSMITH needs a terminal; standard input and output are not one" "ticksmith $tail"
  rm -rf "$WORK/tks" && mkdir "$WORK/tks"
done
# tksmodem ignores such arguments as before: here it finds no data file. (That it dials: the
# modem end-to-end test.)
status=0
out=$(TKS="$WORK/tks" TKS_SIM="$SIM" "$BUILD/tksmodem" -x y </dev/null) || status=$?
expect_eq "$status" 1 "tksmodem -x y: exit status"
expect_eq "$(head -n 1 <<<"$out")" "    TKS by Modem cannot continue because TICKSMITH" "tksmodem -x y"
# A TKS_CLOCK that names no platform: each program says so on standard error, in its own name, and
# ends with status 1 before it touches a file.
for run in "ticksmith A" "tksmodem" "tksntp 127.0.0.1"; do
  program=${run%% *}
  status=0
  err=$(TKS="$WORK/tks" TKS_CLOCK=bogus $BUILD/$run </dev/null 2>&1 >/dev/null) || status=$?
  expect_eq "$status" 1 "$run with TKS_CLOCK=bogus: exit status"
  expect_eq "$err" "$program: TKS_CLOCK must be \"sim\" (the simulated PC) or \"host\" (this machine), not \"bogus\"" \
    "$run with TKS_CLOCK=bogus: the message"
  expect_eq "$(ls -A "$WORK/tks")" "" "$run with TKS_CLOCK=bogus: the TKS directory stays empty"
done

echo "help: ok"
