# One holder of the data directory at a time, with a tksmodem call: ticksmith A waits for the call
# and then corrects exactly once, and nobody writes a stale copy of the records back (the other
# meetings are in shared_state_test.sh).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/modem_lib.sh"
source "$(dirname "$0")/auto_faults_lib.sh"
modem_server

# a_day_to_correct NAME: NAME's data file as a PC with an RTC, factor 1000, last corrected a day ago.
a_day_to_correct() {
  use "$1"
  datafile set "$TKS/tksdata.dat" 19 float 2
  datafile set "$TKS/tksdata.dat" 3 float 1000
  datafile set "$TKS/tksdata.dat" 4 float "$(python3 -c "print($(clock_value_of "$(sim_value dos)") - 86400)")"
}

# A tksmodem call holds the directory: ticksmith A waits for it and then corrects once; the
# accessory's write-back of the records it read cannot undo the booking (a second run corrects
# nothing more). And tksmodem started while ticksmith A is at work says so and touches nothing.
# (tksmodem beside ticksmith A has a PC and directory of its own, "held", and runs during the
# call, so the script lasts about as long as the call and the two runs after it.)
new_case call
start_actssim call
a_day_to_correct call
rtc_before=$(sim_value rtc_error)
start_tksmodem call
wait_text call "TO EDIT MODEM SETTINGS"
run_auto call during TKS_LOCK_WAIT=60

new_case held
a_day_to_correct held
run_auto held busy
sleep 0.3
status=0
out=$(TKS="$TKS" TKS_SIM="$TKS/tkssim.dat" TKS_COM2="$TKS/modem" "$TKSMODEM" </dev/null 2>&1) || status=$?
expect_eq "$(wait_status held busy)" 0 "Auto beside tksmodem: exit status"
expect_eq "$status" 3 "tksmodem beside Auto: exit status"
expect_eq "$out" "    The data directory $TKS/ is in use by another TICKSMITH program
    (ticksmith A, an interactive session or tksmodem). Exiting TICKSMITH by Modem." "tksmodem beside Auto: message"

use call
wait_ended call 60
expect_correction call
expect_eq "$(wait_status call during)" 0 "Auto during the call: exit status"
expect_near "$(sim_value rtc_error)" "$(python3 -c "print($rtc_before + $CORRECTION)")" 1.0 "Auto during the call: RTC moved once"
run_auto call after
expect_eq "$(wait_status call after)" 0 "Auto after the call: exit status"
expect_near "$(sim_value rtc_error)" "$(python3 -c "print($rtc_before + $CORRECTION)")" 1.0 "Auto after the call: nothing more"
echo "shared state: all cases passed"
