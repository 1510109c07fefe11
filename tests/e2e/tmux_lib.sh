# Helpers for end-to-end scripts that drive a full-screen program in a private tmux server.
#
# Source it after lib.sh:
#   source "$(dirname "$0")/lib.sh"        # $BUILD, $WORK, TKS=$WORK, TKS_CLOCK=sim, fail, expect_eq
#   source "$(dirname "$0")/tmux_lib.sh"
#   tmux_start                             # an 80 x 25 pane running a plain shell, in $WORK
#   tmux_run "$BUILD/ticksmith"            # type a command line into that shell
#   tmux_wait_for "Press any key"          # poll the pane until the text shows, or fail
#   tmux_keys Enter                        # tmux key names: Tab BTab Escape F2 Left Space "j" ...
#   expect_eq "$(tmux_row 1)" "TICKSMITH ver. 5.50, November 1998" "title row"
#
# The pane sees the environment as it was when tmux_start ran (tmux copies it into its server), with
# LC_ALL=C.UTF-8 so that code page 437 comes out as the same Unicode box-drawing characters on every
# machine. The server has a socket of its own (tmux -L), never touches the user's tmux, and is killed
# when the script exits, together with whatever still runs in it.
#
# Waiting is always "until the screen shows X, at most N seconds" (TMUX_WAIT, default 10), never a
# fixed sleep: a slow machine only makes the test slower, a fast one does not race it.

TMUX_SOCKET="tks-e2e-$$-$RANDOM"
TMUX_WAIT=${TMUX_WAIT:-10}

# Keep lib.sh's EXIT trap (the removal of $WORK); before it, kill the server and remove its socket.
eval "_tmux_previous_trap=( $(trap -p EXIT) )"
_tmux_cleanup="${_tmux_previous_trap[2]:-}"
trap 'tmux -L "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
      rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$TMUX_SOCKET"; '"$_tmux_cleanup" EXIT

tmux_cmd() {  # tmux_cmd ARGS...: tmux on the private server
  tmux -L "$TMUX_SOCKET" "$@"
}

# tmux_start: the server with one 80 x 25 window running a shell without start-up files, prompt "$ ",
# in $WORK. The escape time is zero so that an Escape sent with tmux_keys reaches the program at once
# and on its own; the program itself tells Esc from a function-key sequence by its own short delay.
tmux_start() {
  command -v tmux >/dev/null || fail "tmux is not installed"
  LC_ALL=C.UTF-8 PS1='$ ' tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s main -x 80 -y 25 \
    -c "${WORK:-$PWD}" "env -u TMUX PS1='\$ ' LC_ALL=C.UTF-8 bash --norc --noprofile -i"
  tmux_cmd set-option -g escape-time 0
  tmux_cmd set-option -g status off
  tmux_cmd set-window-option -g window-size manual 2>/dev/null || true
  tmux_cmd resize-window -t main -x 80 -y 25 2>/dev/null || true
  tmux_wait_for '$'
}

# tmux_run COMMAND-LINE: types the line into the pane's shell and presses Enter.
tmux_run() {
  tmux_cmd send-keys -t main -l -- "$1"
  tmux_cmd send-keys -t main Enter
}

# tmux_keys KEY...: sends tmux key names (Enter Escape Tab BTab Space Left F1 ...) or literal
# characters, one send-keys each, so that an Escape is never glued to the key after it.
tmux_keys() {
  local key
  for key in "$@"; do
    tmux_cmd send-keys -t main -- "$key"
  done
}

# tmux_screen: the 25 rows of the pane as text, trailing blanks removed.
tmux_screen() {
  tmux_cmd capture-pane -t main -p
}

# tmux_row N: row N (1 to 25) of the pane, trailing blanks removed.
tmux_row() {
  tmux_screen | sed -n "${1}p"
}

# tmux_wait_for TEXT [SECONDS]: waits until TEXT (a fixed string) appears anywhere in the pane.
# On time-out the script fails and prints what the pane showed.
tmux_wait_for() {
  _tmux_wait "$1" "${2:-$TMUX_WAIT}" present
}

# tmux_wait_gone TEXT [SECONDS]: waits until TEXT no longer appears in the pane.
tmux_wait_gone() {
  _tmux_wait "$1" "${2:-$TMUX_WAIT}" absent
}

# tmux_wait_row N TEXT [SECONDS]: waits until row N reads exactly TEXT (trailing blanks ignored).
tmux_wait_row() {
  local deadline=$((SECONDS + ${3:-$TMUX_WAIT}))
  while [ "$(tmux_row "$1")" != "$2" ]; do
    if ((SECONDS >= deadline)); then
      tmux_dump
      fail "row $1 is [$(tmux_row "$1")], expected [$2]"
    fi
    sleep 0.05
  done
}

# tmux_wait_prompt [SECONDS]: waits until the program has ended and the shell shows a fresh prompt
# on the cursor's row (the program's last screen may stay above it).
tmux_wait_prompt() {
  local deadline=$((SECONDS + ${1:-$TMUX_WAIT}))
  until [ "$(tmux_cmd display-message -t main -p '#{pane_current_command}')" = bash ] &&
    tmux_screen | sed -n "$(($(tmux_cmd display-message -t main -p '#{cursor_y}') + 1))p" | grep -qx '\$'; do
    if ((SECONDS >= deadline)); then
      tmux_dump
      fail "the shell prompt did not come back"
    fi
    sleep 0.05
  done
}

# tmux_quit_ticksmith: Esc, Esc from a menu: the Quit menu, then the end and the shell's prompt.
# An Esc that comes while the program is still busy with the key before is discarded with the
# other keys typed ahead (the main loop does that), so each is sent again, with a note, until it
# has been answered.
tmux_quit_ticksmith() {
  local try deadline
  for try in 1 2 3; do
    tmux_keys Escape
    deadline=$((SECONDS + 5))
    until tmux_screen | grep -qF "Esc. Quit" || ((SECONDS >= deadline)); do sleep 0.05; done
    tmux_screen | grep -qF "Esc. Quit" && break
    echo "note: an Esc went unanswered; sent again" >&2
  done
  tmux_wait_for "Esc. Quit"
  tmux_keys Escape
  deadline=$((SECONDS + 5))
  until [ "$(tmux_cmd display-message -t main -p '#{pane_current_command}')" = bash ]; do
    if ((SECONDS >= deadline)); then
      echo "note: the second Esc went unanswered; sent again" >&2
      tmux_keys Escape
      break
    fi
    sleep 0.1
  done
  tmux_wait_prompt
}

# tmux_apply_adjustment F2|F4|F5|F8: from a menu of ticksmith, the Clock menu's key (F5 keeping the
# factor it offers), until the adjustment row shows nothing left to apply.
tmux_apply_adjustment() {
  tmux_keys C
  tmux_wait_for "$1 Adjust clock"
  tmux_keys "$1"
  if [ "$1" = F5 ]; then
    tmux_wait_for "Enter new value or press <Enter> alone for no change:"
    tmux_keys Enter
  fi
  tmux_wait_for " 0.0 seconds  < ADJUSTMENT"
}

# tmux_terminal_state: the pane's modes a full-screen program may change, as
# "alternate=0 cursor=1 keypad=0 cursor_keys=0 mouse=0"; a program that cleaned up leaves it so.
tmux_terminal_state() {
  tmux_cmd display-message -t main -p \
    'alternate=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_flag} cursor_keys=#{keypad_cursor_flag} mouse=#{mouse_any_flag}'
}

# tmux_dump: prints the pane to standard error between two rulers, for a failing test's report.
tmux_dump() {
  {
    echo "---- pane ($(tmux_terminal_state)) ----"
    tmux_screen
    echo "----"
  } >&2
}

_tmux_wait() {  # _tmux_wait TEXT SECONDS present|absent
  local deadline=$((SECONDS + $2))
  while :; do
    if tmux_screen | grep -qF -- "$1"; then
      [ "$3" = present ] && return 0
    else
      [ "$3" = absent ] && return 0
    fi
    if ((SECONDS >= deadline)); then
      tmux_dump
      if [ "$3" = present ]; then fail "timed out waiting for [$1]"; else fail "[$1] did not go away"; fi
    fi
    sleep 0.05
  done
}

# tmux_call_time_service: from the banner of a ticksmith just started in the pane: any key, then
# Display m, until the accessory's result and the key prompt after it show.
tmux_call_time_service() {
  tmux_wait_for "Press any key to continue..."
  tmux_keys x
  tmux_wait_for "< SYSTEM TIME"
  tmux_keys m
  tmux_wait_for "Adjustment stored for use by TICKSMITH:"
  tmux_wait_for "Press any key to continue..."
}
