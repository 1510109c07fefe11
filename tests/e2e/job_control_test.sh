# ticksmith as a job of a job-control shell. A stop from outside (kill -TSTP) gives the terminal
# back as the shell expects it (its own modes, cursor shown, keypad mode off), and fg brings back
# the whole screen, not only what changes next, with the keys working as before. Ctrl+Z typed is
# a key like any other (the terminal is in raw mode) and stops nothing.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"

"$BUILD/tkssim" new --at "1999-12-31 14:05:03" --no-rtc  # frozen time: a screen that stays put
"$BUILD/ticksmith" A >/dev/null

tmux_start
tmux_run "$BUILD/ticksmith"
tmux_wait_for "Press any key"
tmux_keys Enter
tmux_wait_for "< SYSTEM TIME"
screen=$(tmux_screen)
pid=$(pgrep -P "$(tmux_cmd display-message -t main -p '#{pane_pid}')" -x ticksmith) || fail "no ticksmith in the pane"

state_of() { ps -o stat= -p "$pid" | cut -c1; }
step_key_moves_the_bar() {  # step_key_moves_the_bar KEY WHEN: the step bar (row 6) changes
  local bar deadline=$((SECONDS + TMUX_WAIT))
  bar=$(tmux_row 6)
  tmux_keys "$1"
  while [ "$(tmux_row 6)" = "$bar" ]; do
    ((SECONDS < deadline)) || { tmux_dump; fail "$2, the $1 key did nothing"; }
    sleep 0.05
  done
}

# Ctrl+Z typed: a key, nothing stops, and the next key is acted on.
tmux_keys C-z
step_key_moves_the_bar Right "after Ctrl+Z"
expect_eq "$(state_of)" S "after Ctrl+Z typed, ticksmith runs on"
screen=$(tmux_screen)

# A stop from outside: the shell gets its terminal back in its own modes.
kill -TSTP "$pid"
tmux_wait_for "Stopped"
tmux_wait_prompt
expect_eq "$(state_of)" T "after kill -TSTP, ticksmith is stopped"
expect_eq "$(tmux_terminal_state)" "alternate=0 cursor=1 keypad=0 cursor_keys=0 mouse=0" "the terminal's modes while stopped"
tmux_run "stty -a >stty.txt"
tmux_wait_prompt
for mode in icanon echo isig icrnl opost; do
  grep -qw -- "$mode" "$WORK/stty.txt" || fail "while stopped, the shell's terminal lacks $mode: $(cat "$WORK/stty.txt")"
done

# fg: the whole screen as it was, over what the shell wrote meanwhile.
tmux_run "fg"
deadline=$((SECONDS + TMUX_WAIT))
until [ "$(tmux_screen)" = "$screen" ]; do
  if ((SECONDS >= deadline)); then
    tmux_dump
    diff <(echo "$screen") <(tmux_screen) >&2
    fail "after fg the screen is not the one shown before the stop"
  fi
  sleep 0.05
done
expect_eq "$(state_of)" S "after fg, ticksmith runs"
# The cursor keys work as before the stop (keypad mode is on again).
step_key_moves_the_bar Left "after fg"

tmux_keys Escape
tmux_wait_for "Esc. Quit, return to DOS."
tmux_keys Escape
tmux_wait_prompt
expect_eq "$(tmux_terminal_state)" "alternate=0 cursor=1 keypad=0 cursor_keys=0 mouse=0" "the terminal's modes after the end"
echo "job control: ok"
