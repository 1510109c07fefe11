# The interactive ticksmith in an 80 x 25 terminal on a simulated PC with frozen time: the banner,
# the frame, every panel by Tab and Shift+Tab, the mode names, the modem accessory (missing, then a
# stand-in), and Esc twice storing the data file and leaving the terminal as it was.
source "$(dirname "$0")/lib.sh"

# A TKS directory whose name has a blank and a quote, as a user's may.
export TKS="$WORK/it's a dir"
mkdir "$TKS"
"$BUILD/tkssim" new --at "1998-11-05 14:05:03" --zone -5 --no-rtc

# A copy of the program alone in a directory of its own: beside it in the build directory is the
# accessory it would otherwise find there.
mkdir "$WORK/bin"
cp "$BUILD/ticksmith" "$WORK/bin/ticksmith"

source "$(dirname "$0")/tmux_lib.sh"
tmux_start
tmux_run "'$WORK/bin/ticksmith'"

# The banner and its key wait.
tmux_wait_for "Press any key to continue..."
for r in 10 11 12 13 14 15; do
  case "$(tmux_row $r)" in "     "*║*) ;; *) tmux_dump; fail "banner row $r: [$(tmux_row $r)]" ;; esac
done
expect_eq "$(tmux_row 17)" "     FOR SUPER ACCURATE SYSTEM CLOCK" "banner slogan"
expect_eq "$(tmux_row 21)" "Press any key to continue..." "banner key prompt"
tmux_keys x

# The frame: the title, the clock's mode in the top border, the adjusted display's in the bottom.
tmux_wait_row 1 "TICKSMITH ver. 5.50, November 1998"
expect_eq "$(tmux_row 2)" "╔════════════════════════════════════════════ Standard ════════════════════════╗" "top border"
expect_eq "$(tmux_row 4)" "╠══════════════════════════════════════════════════════════════════════════════╣" "divider"
expect_eq "$(tmux_row 8)" "╚════════════════════════════════════════════ Standard ════════════════════════╝" "bottom border"
for caption in "< SYSTEM TIME ║" "< ADJUSTMENT ║" "< ADJUSTED DISPLAY ║"; do
  tmux_screen | grep -qF -- "$caption" || { tmux_dump; fail "no [$caption] in the frame"; }
done
expect_eq "$(tmux_row 20)" "Select menus by upper case letters, Tab or Shift+Tab." "first hint row"
expect_eq "$(tmux_row 21)" "Select items by lower case letters. Press <F1> for Help. Press <Esc> to quit." "second hint row"

# The panels, by their tab rows and first item.
panel_rows() {  # panel_rows MENU: the expected rows 9, 10, 11 and 12
  case $1 in
    1) echo '╔════════════╗────────────┐────────────┐────────────┐────────────┐─────────────┐'
       echo '║ Display    ║ Clock      │ Utilities  │ Mode       │ Setup      │ Quit        │'
       echo '║            ╚═════════════════════════════════════════════════════════════════╗'
       echo '║ b  Turn second beep ON and OFF.                                              ║' ;;
    2) echo '┌────────────╔════════════╗────────────┐────────────┐────────────┐─────────────┐'
       echo '│ Display    ║ Clock      ║ Utilities  │ Mode       │ Setup      │ Quit        │'
       echo '╔════════════╝            ╚════════════════════════════════════════════════════╗'
       echo '║ F2 Adjust clock, save amount and time for clock speed measurement.           ║' ;;
    3) echo '┌────────────┐────────────╔════════════╗────────────┐────────────┐─────────────┐'
       echo '│ Display    │ Clock      ║ Utilities  ║ Mode       │ Setup      │ Quit        │'
       echo '╔═════════════════════════╝            ╚═══════════════════════════════════════╗'
       echo '║ a  Perform automatic clock adjustment.                                       ║' ;;
    4) echo '┌────────────┐────────────┐────────────╔════════════╗────────────┐─────────────┐'
       echo '│ Display    │ Clock      │ Utilities  ║ Mode       ║ Setup      │ Quit        │'
       echo '╔══════════════════════════════════════╝            ╚══════════════════════════╗'
       echo '║ d  Daylight Saving: starts in most of U.S. on the first Sunday in April.     ║' ;;
    5) echo '┌────────────┐────────────┐────────────┐────────────╔════════════╗─────────────┐'
       echo '│ Display    │ Clock      │ Utilities  │ Mode       ║ Setup      ║ Quit        │'
       echo '╔═══════════════════════════════════════════════════╝            ╚═════════════╗'
       echo '║ c  Enter the command used to retrieve the battery clock on type 1 system...  ║' ;;
    6) echo '┌────────────┐────────────┐────────────┐────────────┐────────────╔═════════════╗'
       echo '│ Display    │ Clock      │ Utilities  │ Mode       │ Setup      ║ Quit        ║'
       echo '╔════════════════════════════════════════════════════════════════╝             ║'
       echo '║ Esc. Quit, return to DOS.                                                    ║' ;;
  esac
}
expect_panel() {  # expect_panel MENU
  local r=9 line
  while IFS= read -r line; do
    tmux_wait_row $r "$line"
    r=$((r + 1))
  done < <(panel_rows "$1")
}
expect_panel 1
for menu in 2 3 4 5 6 1; do
  tmux_keys Tab
  expect_panel $menu
done
for menu in 6 5 4 3 2 1; do
  tmux_keys BTab
  expect_panel $menu
done

# Mode menu: no mode under the adjusted display; u puts the clock on Universal time, s back; f
# switches the automatic summer-time change on.
tmux_keys M
expect_panel 4
tmux_wait_row 8 "╚══════════════════════════════════════════════════════════════════════════════╝"
tmux_keys u
tmux_wait_for "═ Universal ═"
tmux_keys s
tmux_wait_for "═ Standard ══"
tmux_keys f
tmux_wait_for "f  [X] Force automatic change between Standard and Daylight."
[ "$(datafile get "$TKS/tksdata.dat" 6 float)" = "-1.0" ] || fail "the data file was written before Quit"

# The modem accessory: missing, then a stand-in that leaves a correction of 12.5 s in record 27.
tmux_keys D
expect_panel 1
tmux_keys m
tmux_wait_for "TKSMODEM.EXE accessory is not available."
expect_eq "$(tmux_row 10)" "         TKSMODEM.EXE accessory is not available." "accessory message"
expect_eq "$(tmux_row 11)" "         Please enquire with the author about obtaining TKSMODEM." "accessory advice"
expect_eq "$(tmux_row 13)" "Press any key to continue..." "accessory key prompt"
tmux_keys x
expect_panel 1
cat >"$TKS/tksmodem" <<'SH'
#!/bin/sh
python3 - "$TKS/tksdata.dat" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<d', data, 26 * 8, 12.5)
open(sys.argv[1], 'wb').write(data)
PY
echo "the stand-in accessory ran"
SH
chmod +x "$TKS/tksmodem"
tmux_keys m
tmux_wait_for "Press any key to continue..."
# The prompt stands below what the accessory left on the terminal.
tmux_screen | grep -q "the stand-in accessory ran" || fail "the accessory's output was covered"
# The data file was stored for the accessory: the Mode-menu switch is in it.
expect_eq "$(datafile get "$TKS/tksdata.dat" 6 float)" "7.0" "record 6 stored before the accessory"
tmux_keys x
expect_panel 1
tmux_wait_for "12.5"
expect_eq "$(tmux_row 5 | grep -c '12\.5 *seconds')" 1 "the accessory's correction as the adjustment"

# Esc opens the Quit menu, the second Esc stores and ends.
datafile set "$TKS/tksdata.dat" 6 float -1
tmux_keys Escape
expect_panel 6
tmux_keys Escape
tmux_wait_prompt
expect_eq "$(datafile get "$TKS/tksdata.dat" 6 float)" "7.0" "record 6 stored at Quit"
expect_eq "$(datafile get "$TKS/tksdata.dat" 27 float)" "12.5" "record 27 kept"
tmux_screen | grep -qF "Esc. Quit, return to DOS." || { tmux_dump; fail "the last frame did not stay"; }
expect_eq "$(tmux_terminal_state)" "alternate=0 cursor=1 keypad=0 cursor_keys=0 mouse=0" "terminal modes"
# The line discipline is back as the shell had it: echo, canonical input, signals, CR to NL.
# (The line ends in "[42]", a text the typed command itself does not hold.)
tmux_run "stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(echo|icanon|isig|icrnl|opost)' | sort | tr '\\n' ' '; echo [\$((6 * 7))]"
tmux_wait_for "[42]"
expect_eq "$(tmux_screen | grep -F '[42]')" "echo icanon icrnl isig opost [42]" "tty modes after the run"

# A store that fails at Quit (here a directory has taken the data file's name) says why and offers
# to try again or to quit without it; the terminal is back in its normal modes either way.
# answer after the first failure | the status | record 6 afterwards (the session holds 7.0)
quit_cases=(
  "room made, R|0|7.0"
  "Q|1|-1.0"
)
for case in "${quit_cases[@]}"; do
  IFS='|' read -r answer want_status want_record <<<"$case"
  tmux_run "clear; '$BUILD/ticksmith'; echo \"[status \$?]\""
  tmux_wait_for "Press any key to continue..."
  tmux_keys x
  tmux_wait_for "TICKSMITH ver. 5.50"
  mv "$TKS/tksdata.dat" "$TKS/tksdata.sav"
  mkdir "$TKS/tksdata.dat"
  tmux_keys Escape
  expect_panel 6
  tmux_keys Escape
  tmux_wait_for "Press R to try again, or Q to quit without storing it."
  expect_eq "$(tmux_row 22)" "The data file could not be stored (error 75, path or file access error):" "[$answer] the reason"
  tmux_row 23 | grep -qF "$TKS/tksdata.dat" || { tmux_dump; fail "[$answer] the failed store names no file"; }
  # Trying again while the cause stands asks again.
  tmux_keys r
  tmux_wait_for "Press R to try again, or Q to quit without storing it."
  rmdir "$TKS/tksdata.dat"
  mv "$TKS/tksdata.sav" "$TKS/tksdata.dat"
  datafile set "$TKS/tksdata.dat" 6 float -1
  case "$answer" in
    "room made, R") tmux_keys R ;;
    Q) tmux_keys Q ;;
  esac
  tmux_wait_for "[status $want_status]"
  expect_eq "$(datafile get "$TKS/tksdata.dat" 6 float)" "$want_record" "[$answer] record 6"
  expect_eq "$(tmux_terminal_state)" "alternate=0 cursor=1 keypad=0 cursor_keys=0 mouse=0" "[$answer] terminal modes"
  datafile set "$TKS/tksdata.dat" 6 float 7
done

# Without a terminal there is no interactive screen: a plain message and a failure status.
status=0
err=$("$BUILD/ticksmith" </dev/null 2>&1 >/dev/null) || status=$?
expect_eq "$status" 1 "exit status without a terminal"
expect_eq "$err" "ticksmith: TICKSMITH needs a terminal; standard input and output are not one" "message without a terminal"
echo "interactive: ok"
