# check_layers.sh on small trees of one file each: an include that points the wrong way is
# reported (and fails the check), one that a layer may make is not.
set -u
check="$(dirname "$0")/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# case EXPECTED FILE INCLUDED: a tree holding FILE, which includes INCLUDED, passes (EXPECTED=pass)
# or is reported (EXPECTED=fail).
case_of() {
  local expected=$1 file=$2 included=$3 tree output status
  tree=$(mktemp -d "$work/tree.XXXXXX")
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <string>\n\n#include "%s"\n' "$included" >"$tree/$file"
  output=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL: $file including $included was refused: $output"
    failures=$((failures + 1))
  elif [ "$expected" = fail ] && { [ "$status" -eq 0 ] || [[ "$output" != *"$file includes \"$included\""* ]]; }; then
    echo "FAIL: $file including $included was not reported (status $status): $output"
    failures=$((failures + 1))
  fi
}

case_of fail common/console.h platform/keyboard.h
case_of fail common/data_file.cc main/session.h
case_of fail platform/clock_routines.cc main/session.h
case_of fail platform/utc_correction.cc platform/host/host_clock.h
case_of fail platform/host/host_clock.cc platform/sim/sim_pc.h
case_of fail platform/curses/ncurses_terminal.cc platform/host/host_system_calls.h
case_of fail platform/sim/sim_pc.cc tools/acts_time_code.h
case_of fail main/main_loop.cc platform/curses/ncurses_terminal.h
case_of fail main/start.cc platform/sim/sim_platform.h
case_of fail modem/accessory.cc ntp/time_server.h
case_of pass ntp/network_reference.cc common/stored_correction.h
case_of fail modem/accessory.cc main/session.h
case_of fail report/history_reader.cc main/history_log.h
case_of pass common/console.h common/keyboard.h
case_of pass platform/host/host_clock.cc platform/clock_device.h
case_of pass platform/platform.cc platform/curses/ncurses_terminal.h
case_of pass main/test_pc.h platform/sim/sim_platform.h
case_of pass main/host_zone_test.cc platform/host/fake_host_machine.h
case_of pass report/history_reader_test.cc main/history_log.h
case_of fail ntp/network_reference.cc modem/time_code.h
case_of pass tools/tkssim_main.cc platform/sim/sim_pc.h
case_of pass main/start.cc start.h

[ "$failures" -eq 0 ] || exit 1
echo "the layer check reports what it should"
