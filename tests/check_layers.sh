# The layers point one way: each directory includes only from itself and the layers below it.
#
#   common                        pure code: calendar, number texts, data-file codec, screen model,
#                                 console logic, the keyboard and terminal interfaces
#   platform                      the device interfaces and the routines built on them
#   platform/host, platform/sim,  the real machine, the simulated PC, the curses terminal: each
#   platform/curses               on the interfaces, none on another (platform/platform.cc, which
#                                 chooses among them, is the one file that sees all three)
#   main, modem, ntp, report      the programs, on the platform's interfaces only
#   tools                         the simulators, on the simulated PC
#
# Test code (*_test.cc, test_*.h, fake_*.h) may also reach the implementations it runs on,
# report's tests the history writer of main, and the time-service simulator's tests the modem
# accessory's call, which they play against it. bench/ and fuzz/ sit on top of everything.
#
# usage: check_layers.sh SOURCE_DIR. Prints every include that points the wrong way; exit 1 if any.
set -u
source_dir=${1:?usage: check_layers.sh SOURCE_DIR}

# The layers a directory's code may include from, and what its test code may add.
allowed() {
  case "$1" in
    common) echo "common" ;;
    platform) echo "common platform" ;;
    platform/host | platform/sim | platform/curses) echo "common platform $1" ;;
    main | modem | ntp | report) echo "common platform $1" ;;
    tools) echo "common platform platform/sim tools" ;;
  esac
}
allowed_in_tests() {
  case "$1" in
    main | modem | ntp) echo "platform/host platform/sim" ;;
    report) echo "platform/sim main" ;;
    tools) echo "modem" ;;
  esac
}

# The layer an included path belongs to: platform's three implementations are layers of their own.
layer_of() {
  case "$1" in
    platform/host/* | platform/sim/* | platform/curses/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;  # a header beside the includer, found by the compiler's own rules
  esac
}

is_test_code() {
  case "${1##*/}" in
    *_test.cc | test_*.h | fake_*.h) return 0 ;;
    *) return 1 ;;
  esac
}

violations=0
for directory in common platform platform/host platform/sim platform/curses main modem ntp report tools; do
  [ -d "$source_dir/$directory" ] || continue
  for file in "$source_dir/$directory"/*.h "$source_dir/$directory"/*.cc; do
    [ -f "$file" ] || continue
    relative=${file#"$source_dir"/}
    may="$(allowed "$directory")"
    is_test_code "$file" && [ -n "$(allowed_in_tests "$directory")" ] && may="$may $(allowed_in_tests "$directory")"
    [ "$relative" = platform/platform.cc ] && may="$may platform/host platform/sim platform/curses"
    while IFS= read -r included; do
      layer=$(layer_of "$included")
      [ -z "$layer" ] && continue
      case " $may " in
        *" $layer "*) ;;
        *)
          echo "$relative includes \"$included\": $directory may include only from: $may"
          violations=$((violations + 1))
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done
done

if [ "$violations" -gt 0 ]; then
  echo "$violations include(s) point the wrong way between the layers"
  exit 1
fi
echo "the layers point one way"
