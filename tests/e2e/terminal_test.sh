# A terminal type that cannot move the cursor (dumb, one terminfo does not know, none at all):
# the interactive ticksmith and tksmodem say so in one line on standard error and end with status
# 1 before they write anything or create a file. No terminal is needed for the check: these runs
# have none. Auto mode never needs a terminal and runs as always.
source "$(dirname "$0")/lib.sh"

SIM="$WORK/sim/tkssim.dat"
mkdir -p "$WORK/sim" "$WORK/empty" "$WORK/modem"
TKS_SIM="$SIM" "$BUILD/tkssim" new --at "1998-11-05 14:05:03" --no-rtc
# tksmodem gets a directory with a data file, where a start would take the lock (tksdata.lck).
TKS="$WORK/modem" TKS_SIM="$SIM" "$BUILD/ticksmith" A >/dev/null
rm "$WORK/modem/tksdata.lck"
cp "$WORK/modem/tksdata.dat" "$WORK/tksdata.before"
modem_before=$(ls -A "$WORK/modem")

NEEDED="an 80x25 terminal such as xterm or linux is needed."
# TERM value ("-" unset) | the message after "PROGRAM: "
cases=(
  "dumb|the terminal (TERM=dumb) cannot move the cursor; $NEEDED"
  "no-such-terminal|the terminal type TERM=no-such-terminal is unknown (no usable terminfo entry); $NEEDED"
  "-|the terminal type is not set (TERM is unset); $NEEDED"
  "|the terminal type is not set (TERM is empty); $NEEDED"
)

for case in "${cases[@]}"; do
  term=${case%%|*}
  message=${case#*|}
  for program in ticksmith tksmodem; do
    what="$program, TERM=${term}"
    if [ "$program" = ticksmith ]; then dir="$WORK/empty"; else dir="$WORK/modem"; fi
    term_setting=(TERM="$term")
    [ "$term" = - ] && term_setting=(-u TERM)
    status=0
    env "${term_setting[@]}" TKS="$dir" TKS_SIM="$SIM" TKS_COM2="$WORK/com2" \
      "$BUILD/$program" </dev/null >"$WORK/out" 2>"$WORK/err" || status=$?
    expect_eq "$status" 1 "$what: exit status"
    expect_eq "$(cat "$WORK/err")" "$program: $message" "$what: the message"
    expect_eq "$(wc -c <"$WORK/out")" 0 "$what: nothing on standard output"
    [ ! -e "$WORK/com2" ] || fail "$what: something appeared at TKS_COM2"
  done
  expect_eq "$(ls -A "$WORK/empty")" "" "TERM=$term: ticksmith created nothing"
  expect_eq "$(ls -A "$WORK/modem")" "$modem_before" "TERM=$term: tksmodem created nothing"
  cmp -s "$WORK/modem/tksdata.dat" "$WORK/tksdata.before" || fail "TERM=$term: tksmodem changed the data file"
done

# With a usable TERM and no terminal the run goes on to the old message (and the data file is
# prepared first, as before).
status=0
err=$(TERM=xterm TKS="$WORK/empty" TKS_SIM="$SIM" "$BUILD/ticksmith" </dev/null 2>&1 >/dev/null) || status=$?
expect_eq "$status" 1 "TERM=xterm without a terminal: exit status"
expect_eq "$err" "ticksmith: TICKSMITH needs a terminal; standard input and output are not one" "TERM=xterm without a terminal"
rm -f "$WORK/empty"/*

# Auto mode with any terminal type, or none.
for term in dumb no-such-terminal -; do
  term_setting=(TERM="$term")
  [ "$term" = - ] && term_setting=(-u TERM)
  status=0
  env "${term_setting[@]}" TKS="$WORK/empty" TKS_SIM="$SIM" "$BUILD/ticksmith" A >"$WORK/out" 2>&1 || status=$?
  expect_eq "$status" 0 "ticksmith A, TERM=$term: exit status"
  [ -f "$WORK/empty/tksdata.dat" ] || fail "ticksmith A, TERM=$term: no data file"
done

echo "terminal: ok"
