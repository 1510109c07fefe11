# --help, -h and --version of ticksmith, tksmodem, tksreport, tkssim and actssim: the usage or the version
# line on standard output, status 0, and nothing else happens. Each runs where a real start would
# leave traces: TKS an empty directory, a simulated PC beside it, TKS_COM2 a path a call would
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

# Only the option alone is a question; any other tail keeps its meaning.
# ticksmith: the interactive program, which here finds no terminal to take over.
status=0
err=$(TKS="$WORK/tks" TKS_SIM="$SIM" "$BUILD/ticksmith" --help A </dev/null 2>&1 >/dev/null) || status=$?
expect_eq "$status" 1 "ticksmith --help A: exit status"
expect_eq "$err" "ticksmith: TICKSMITH needs a terminal; standard input and output are not one" "ticksmith --help A"
rm -rf "$WORK/tks" && mkdir "$WORK/tks"
# tksmodem ignores its arguments as before: here it finds no data file.
status=0
out=$(TKS="$WORK/tks" TKS_SIM="$SIM" "$BUILD/tksmodem" --version x </dev/null) || status=$?
expect_eq "$status" 1 "tksmodem --version x: exit status"
expect_eq "$(head -n 1 <<<"$out")" "    TKS by Modem cannot continue because TICKSMITH" "tksmodem --version x"
# tkssim: a near miss is an unknown command, a usage error.
status=0
TKS_SIM="$SIM" "$BUILD/tkssim" --versions >/dev/null 2>&1 || status=$?
expect_eq "$status" 2 "tkssim --versions: exit status"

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
