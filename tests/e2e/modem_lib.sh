# Helpers of the tksmodem end-to-end scripts: each case is a directory of its own with a simulated
# PC running in real time, a data file as ticksmith creates it, actssim on a pseudo-terminal, and
# tksmodem in a tmux window of its own, so that the cases of a script run side by side.
#
# Source after lib.sh and tmux_lib.sh, then call modem_server once.

TKSSIM="$BUILD/tkssim"
TKSMODEM="$BUILD/tksmodem"
ACTSSIM="$BUILD/actssim"
OLD_MARKER=7
OLD_CORRECTION=1.25
ACTSSIM_PIDS=()

# Stops the simulators this script started (by their ids), then the tmux trap runs.
eval "_modem_previous_trap=( $(trap -p EXIT) )"
trap 'for p in "${ACTSSIM_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; '"${_modem_previous_trap[2]:-}" EXIT

# modem_server: the tmux server, its new windows 80 x 25. (tmux 3.3a's server dies creating a
# window while window-size is manual, so new windows take the default size instead.)
modem_server() {
  tmux_start
  tmux_cmd set-window-option -g window-size latest
  tmux_cmd set-option -g default-size 80x25
}

# new_case NAME [ZONE [tkssim new options...]]: $WORK/NAME with a PC in real time, its DOS clock
# 2.5 s slow, in time zone ZONE (default -5, U.S. Eastern), and a data file as ticksmith creates
# it with the same zone, standard time, record 10 holding 7 and record 27 1.25.
new_case() {
  local dir="$WORK/$1"
  local zone="${2:--5}"
  shift $(($# < 2 ? $# : 2))
  mkdir -p "$dir"
  TKS_SIM="$dir/tkssim.dat" "$TKSSIM" new --time real --zone "$zone" --dos-offset -2.5 "$@"
  python3 - "$dir/tksdata.dat" "$OLD_MARKER" "$OLD_CORRECTION" "$zone" <<'PY'
import struct, sys
path, marker, correction, zone = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
data = bytearray(64 * 8)
struct.pack_into('<d', data, 2 * 8, 1e300)    # no adjustment factor yet
struct.pack_into('<d', data, 5 * 8, -1.0)     # the clock keeps standard time
struct.pack_into('<d', data, 6 * 8, zone)
struct.pack_into('<i', data, 9 * 8, marker)
struct.pack_into('<d', data, 18 * 8, 1.0)
struct.pack_into('<d', data, 19 * 8, 1001.0)
struct.pack_into('<d', data, 26 * 8, correction)
open(path, 'wb').write(data)
PY
}

# set_modem_speed NAME SPEED: the case's modem settings are the defaults but for the speed.
set_modem_speed() {
  python3 - "$WORK/$1/tksdata.dat" "$2" <<'PY'
import sys
path, speed = sys.argv[1], sys.argv[2]
data = bytearray(open(path, 'rb').read())
def text(record, count, value): data[(record - 1) * 8:(record - 1 + count) * 8] = value.ljust(count * 8).encode()
text(29, 1, 'COM2:')
text(30, 1, speed)
text(31, 1, 'T')
text(32, 3, 'ATZX3')
text(35, 3, '1-303-494-4774')
open(path, 'wb').write(data)
PY
}

# start_actssim NAME [actssim options...]: the modem and time service for the case, at NAME/modem.
start_actssim() {
  local dir="$WORK/$1"
  shift
  TKS_SIM="$dir/tkssim.dat" "$ACTSSIM" --link "$dir/modem" --clock sim "$@" 2>"$dir/actssim.log" &
  ACTSSIM_PIDS+=($!)
  local deadline=$((SECONDS + 10))
  until [ -L "$dir/modem" ]; do
    ((SECONDS < deadline)) || fail "actssim for $1 did not start: $(cat "$dir/actssim.log")"
    sleep 0.02
  done
}

# start_tksmodem NAME [VAR=VALUE...] [-- ARGUMENT...]: tksmodem for the case in a window named
# NAME, COM2 on the case's modem, with the arguments after "--" (plain words). When it ends, its
# exit status goes to NAME/exit and the window stays as the program left it.
start_tksmodem() {
  local dir="$WORK/$1"
  local name="$1"
  shift
  local settings=() arguments=()
  while (($#)) && [ "$1" != -- ]; do settings+=("$1"); shift; done
  (($# == 0)) || { shift; arguments=("$@"); }
  rm -f "$dir/exit"
  tmux_cmd new-window -d -n "$name" -c "$dir" \
    "env TKS='$dir' TKS_SIM='$dir/tkssim.dat' TKS_CLOCK=sim TKS_COM2='$dir/modem' LC_ALL=C.UTF-8 ${settings[*]} '$TKSMODEM' ${arguments[*]} 2>'$dir/stderr'; echo \$? >'$dir/exit'; exec sleep 3600"
  tmux_cmd resize-window -t "$name" -x 80 -y 25 2>/dev/null || true
}

# wait_ended NAME SECONDS: until the program in the window has ended; fails after SECONDS.
wait_ended() {
  local deadline=$((SECONDS + $2))
  until [ -s "$WORK/$1/exit" ]; do
    if ((SECONDS >= deadline)); then
      case_screen "$1" >&2
      fail "$1: tksmodem did not end within $2 s"
    fi
    sleep 0.1
  done
}

# exit_status NAME: how the program in the window ended ("status N", or "signal N" for a crash).
exit_status() {
  local code
  code=$(cat "$WORK/$1/exit")
  if ((code > 128)); then echo "signal $((code - 128))"; else echo "status $code"; fi
}

case_screen() { tmux_cmd capture-pane -p -t "$1"; }

# wait_text NAME TEXT: until the window shows TEXT; fails after 10 s.
wait_text() {
  local deadline=$((SECONDS + 10))
  until case_screen "$1" | grep -qF -- "$2"; do
    ((SECONDS < deadline)) || { case_screen "$1" >&2; fail "$1: the screen does not show [$2]"; }
    sleep 0.05
  done
}
case_row() { case_screen "$1" | sed -n "${2}p"; }

# record NAME RECORD float|int: one record of the case's data file.
record() { datafile get "$WORK/$1/tksdata.dat" "$2" "$3"; }

# expect_text NAME TEXT: the window's screen shows TEXT somewhere.
expect_text() {
  case_screen "$1" | grep -qF -- "$2" || {
    case_screen "$1" >&2
    fail "$1: the screen does not show [$2]"
  }
}

# expect_no_crash NAME: ended by itself with status 0 or 1, no error report, terminal modes restored.
expect_no_crash() {
  local how
  how=$(exit_status "$1")
  [ "$how" = "status 0" ] || [ "$how" = "status 1" ] || fail "$1: tksmodem ended with $how"
  if case_screen "$1" | grep -q "stopped on error" || grep -qE "Sanitizer|runtime error" "$WORK/$1/stderr"; then
    case_screen "$1" >&2
    cat "$WORK/$1/stderr" >&2
    fail "$1: tksmodem stopped on an error"
  fi
  expect_eq "$(tmux_cmd display-message -p -t "$1" '#{alternate_on} #{keypad_flag} #{keypad_cursor_flag}')" "0 0 0" \
    "$1: terminal modes after the end"
}

# expect_communications_error NAME LINE NUMBER: the end of a failed call; the data file saved with
# the "no correction" value and the mark taken back.
expect_communications_error() {
  expect_eq "$(case_row "$1" 9)" "$2" "$1: the line that ended the call"
  expect_eq "$(case_row "$1" 10)" "  Communications error - check the phone line, modem or" "$1: message"
  expect_eq "$(case_row "$1" 11)" "                         the COM port settings." "$1: message"
  expect_eq "$(case_row "$1" 12)" "                         Error #:  $3" "$1: error number"
  expect_eq "$(record "$1" 27 float)" 5000000000.0 "$1: record 27"
  expect_eq "$(record "$1" 10 int)" "$OLD_MARKER" "$1: record 10"
  expect_no_crash "$1"
}

# expect_correction NAME [SECONDS]: a measured correction within 0.1 s of SECONDS (default 2.5,
# what the PC's clock is slow).
expect_correction() {
  expect_text "$1" "   System clock has been compared to the time standard."
  expect_text "$1" "   Adjustment stored for use by TICKSMITH:"
  expect_near "$(record "$1" 27 float)" "${2:-2.5}" 0.1 "$1: record 27"
  expect_eq "$(record "$1" 10 int)" "$OLD_MARKER" "$1: record 10"
  expect_eq "$(exit_status "$1")" "status 0" "$1: exit"
  expect_no_crash "$1"
}

# expect_time_limit NAME: the end by the time limit; nothing saved since the load.
expect_time_limit() {
  expect_eq "$(case_row "$1" 10)" "    TKSMODEM could not finish in the allocated amount of time.:" "$1: message"
  expect_eq "$(case_screen "$1" | grep -c .)" 1 "$1: the message alone on the screen"
  expect_eq "$(record "$1" 10 int)" $((100 + OLD_MARKER)) "$1: record 10 keeps the mark"
  expect_eq "$(record "$1" 27 float)" "$OLD_CORRECTION" "$1: record 27"
  expect_no_crash "$1"
}
