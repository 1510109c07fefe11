#!/usr/bin/env bash
# The terminal of an interactive session goes away (the tmux session is killed, as a closed
# window or a lost ssh connection would do): whatever the signal mask the session was started
# with, ticksmith stores the data file, lets go of the data directory and ends with status 129,
# and what the user did before (F5's factor and start, F8's factor and end) is in the data file.
#
# ticksmith runs under a wrapper that sets SIGHUP as a job wrapper might leave it (blocked,
# ignored, or as it is) and outlives the hangup to write down how the program ended. A session
# that would go on polling its dead terminal never ends, and the wait for that line fails.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"

cat >"$WORK/wrapper.py" <<'PY'
import os, signal, sys
mode, report = sys.argv[1], sys.argv[2]
if mode == 'blocked':
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP})
elif mode == 'ignored':
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
child = os.fork()
if child == 0:
    os.execv(sys.argv[3], sys.argv[3:])
signal.signal(signal.SIGHUP, signal.SIG_IGN)
with open(report + '.pid', 'w') as f:
    f.write('%d\n' % child)
_, status = os.waitpid(child, 0)
with open(report + '.tmp', 'w') as f:
    f.write('exit %d\n' % os.WEXITSTATUS(status) if os.WIFEXITED(status) else 'signal %d\n' % os.WTERMSIG(status))
os.rename(report + '.tmp', report)
PY

# The records F5 and F8 store: 1 the measurement's start, 2 its end, 3 the factor.
record() { datafile get "$TKS/tksdata.dat" "$1" float; }

# SIGHUP | what the user did before the terminal went | factor afterwards | measurement ended
cases=(
  "blocked|F5 with a factor|86400.0|no"
  "blocked|F5, then F8|1000000000000000.0|yes"
  "blocked|the factor prompt of F5|1e+300|no"
  "ignored|F5 with a factor|86400.0|no"
  "as it is|F5 with a factor|86400.0|no"
)
for case in "${cases[@]}"; do
  IFS='|' read -r mask before want_factor want_end <<<"$case"
  what="SIGHUP $mask, hangup after $before"
  rm -f "$TKS/tksdata.dat" "$WORK/ended" "$WORK/ended.pid"
  "$BUILD/tkssim" new --at "1998-11-05 14:05:03" >/dev/null

  tmux_start
  tmux_run "python3 '$WORK/wrapper.py' '$mask' '$WORK/ended' '$BUILD/ticksmith'"
  tmux_wait_for "Press any key to continue..."
  tmux_keys x
  tmux_wait_for "< SYSTEM TIME"
  tmux_keys C
  tmux_wait_for "F5 Adjust clock and start new clock speed measurement..."
  tmux_keys F5
  tmux_wait_for "Enter new value or press <Enter> alone for no change:"
  case "$before" in
    "F5 with a factor")
      tmux_cmd send-keys -t main -l 86400
      tmux_keys Enter
      ;;
    "F5, then F8")
      # Enter keeps the factor. Keys typed while F5 is still at work are dropped with the rest
      # typed ahead; the prompt goes when the menu is drawn again, and keys are read from then on.
      tmux_keys Enter
      tmux_wait_gone "Enter new value or press <Enter> alone for no change:"
      tmux_keys F8
      ;;
  esac
  if [ "$before" != "the factor prompt of F5" ]; then
    # The Display menu comes up only once the keys before it are done with. The main loop drops
    # keys typed ahead of it, so D is pressed again until the menu shows.
    deadline=$((SECONDS + TMUX_WAIT))
    until tmux_screen | grep -qF "SPACE  Freeze or restart the display to compare to a time signal."; do
      ((SECONDS < deadline)) || { tmux_dump; fail "[$what] the Display menu did not come back"; }
      tmux_keys D
      sleep 0.2
    done
  fi
  tmux_cmd kill-session -t main

  deadline=$((SECONDS + TMUX_WAIT))
  until [ -e "$WORK/ended" ]; do
    if ((SECONDS >= deadline)); then
      if [ -e "$WORK/ended.pid" ]; then
        # What it is doing instead (a session polling a dead terminal shows a core's worth of CPU).
        ps -o pid,pcpu,stat,comm -p "$(cat "$WORK/ended.pid")" >&2 || true
        kill -9 "$(cat "$WORK/ended.pid")" 2>/dev/null || true
      fi
      fail "[$what] ticksmith did not end after its terminal went away"
    fi
    sleep 0.05
  done
  expect_eq "$(cat "$WORK/ended")" "exit 129" "[$what] how ticksmith ended"
  expect_eq "$(record 3)" "$want_factor" "[$what] the factor in the data file"
  if [ "$before" = "the factor prompt of F5" ]; then
    expect_eq "$(record 1)" "0.0" "[$what] no measurement started"
  else
    python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 211182249600 else 1)" "$(record 1)" ||
      fail "[$what] no measurement start in the data file: $(record 1)"
  fi
  if [ "$want_end" = yes ]; then
    [ "$(record 2)" != "0.0" ] || fail "[$what] no measurement end in the data file"
  else
    expect_eq "$(record 2)" "0.0" "[$what] the measurement's end"
  fi
  # The data directory is free again: ticksmith A does not find it held.
  status=0
  TKS_LOCK_WAIT=0 "$BUILD/ticksmith" A >/dev/null || status=$?
  [ "$status" != 3 ] || fail "[$what] the data directory is still held"
done
echo "hangup: ok"
