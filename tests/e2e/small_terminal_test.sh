# A terminal made smaller than 80 x 25 while ticksmith runs: a plain message says what is needed,
# keys typed meanwhile are dropped (the user cannot see what they would do), and the screen comes
# back as it was once the terminal is large enough again; at the end the terminal is left with
# its cursor shown and in its own colours.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
TKSSIM="$BUILD/tkssim"

"$TKSSIM" new --at "1999-12-31 14:05:03.05" --no-rtc  # its DOS clock shows 14:05:03.04
"$BUILD/ticksmith" A >/dev/null

tmux_start
tmux_run "$BUILD/ticksmith"
tmux_wait_for "Press any key"
tmux_keys Enter
tmux_wait_for "< SYSTEM TIME"
display_menu=$(tmux_row 10)

tmux_cmd resize-window -t main -x 60 -y 20
tmux_wait_for "TICKSMITH needs a terminal of at least 80 x 25 characters."
tmux_wait_for "This one has 60 x 20. Please make it larger."
# Tab would open the Clock menu, e the direct entry of an offset, Escape the Quit menu.
tmux_keys Tab e Escape

tmux_cmd resize-window -t main -x 80 -y 25
tmux_wait_for "< SYSTEM TIME"
tmux_wait_gone "Please make it larger"
expect_eq "$(tmux_row 10)" "$display_menu" "the Display menu is still the one shown"
expect_eq "$(tmux_row 3)" "║ Julian Day 2,451,544    Fri   1999-12-31    14:5 :3 .0         < SYSTEM TIME ║" "system time"
tmux_screen | grep -qF "Enter adjustment in seconds" && fail "a key typed while the screen did not fit was acted on"

tmux_keys Escape
tmux_wait_for "Esc. Quit, return to DOS."
tmux_keys Escape
tmux_wait_prompt
expect_eq "$(tmux_terminal_state)" "alternate=0 cursor=1 keypad=0 cursor_keys=0 mouse=0" "the terminal's modes after the end"
