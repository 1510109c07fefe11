# The package on a machine that runs systemd: a virtual one (QEMU, the host's kernel and initrd,
# the Debian image of rootfs_make.sh, no network device), whose clocks and RTC are its own, so
# the job may set them for real; this machine's clock is never touched. In one boot the guest
# (service_guest.sh) installs the .deb built from this tree, and reports over the serial console:
# the timer enabled and active and hourly, the daily drop-in of its comment replacing the hourly
# trigger, the exposure systemd-analyze security gives the unit, the sandbox seen from inside,
# the run at boot with its report in the journal, then runs of the installed service that set
# the system clock and the RTC (type 2) and run hwclock --hctosys as the battery-clock command
# (type 1), a failure at error priority in the journal, and what removal and purge leave. This
# script judges the lines.
#
#   bash tests/machine/service_test.sh BUILD_DIR
# Exit status 77 with one line when QEMU, a kernel or the image cannot be had here.
set -euo pipefail
umask 022
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: service_test.sh BUILD_DIR}" && pwd)
skip() {
  echo "SKIP: machine tier (systemd scenario): $*"
  exit 77
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (qemu-system-x86)"
kernel=${TKS_MACHINE_KERNEL:-$(ls -v /boot/vmlinuz-* 2>/dev/null | tail -n 1)}
initrd=${TKS_MACHINE_INITRD:-/boot/initrd.img-${kernel#/boot/vmlinuz-}}
[ -r "$kernel" ] && [ -r "$initrd" ] || skip "no readable kernel and initrd in /boot (linux-image-amd64)"
command -v cpack >/dev/null || skip "cpack is not installed"

WORK=$(mktemp -d /tmp/tks-machine-service.XXXXXX)
qemu_pid=""
cleanup() {
  [ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

started=$SECONDS
if ! image=$(bash "$HERE/rootfs_make.sh" 2>"$WORK/rootfs.err"); then
  status=$?
  [ "$status" -ne 77 ] || skip "$(tail -n 1 "$WORK/rootfs.err")"
  cat "$WORK/rootfs.err" >&2
  echo "FAIL: the root file system could not be made" >&2
  exit 1
fi
image_seconds=$((SECONDS - started))

# The package, as "cmake --build --target package" makes it, into a directory of the test's own.
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }

# The data files the guest's runs use, made by the build's ticksmith on a simulated PC and then
# given their records (1: the measurement's start, 3: the factor, 4: the anchor, 13-16: the
# battery-clock command). The guest's clocks start at GUEST_START (UTC, its local time), so a
# factor of 1000 and a start or anchor a day before it ask for a little over 86.4 s.
GUEST_START="2027-06-15 10:00:00"
payload="$WORK/payload"
mkdir -p "$payload/data"
(
  source "$HERE/../e2e/lib.sh" "$BUILD"
  source "$HERE/../e2e/auto_faults_lib.sh"
  day_before=$(python3 -c "print($(clock_value_of "$GUEST_START") - 86400)")
  make_data_file() {  # make_data_file NAME TYPE [BATTERY-COMMAND]
    mkdir -p "$WORK/$1"
    chmod 700 "$WORK/$1"
    if [ "$2" = 1 ]; then
      TKS="$WORK/$1" TKS_CLOCK=sim "$BUILD/tkssim" new --at "$GUEST_START" --no-rtc >/dev/null
    else
      TKS="$WORK/$1" TKS_CLOCK=sim "$BUILD/tkssim" new --at "$GUEST_START" >/dev/null
    fi
    (cd "$WORK/$1" && TKS="$WORK/$1" TKS_CLOCK=sim "$BUILD/ticksmith" A >/dev/null)
    local f="$WORK/$1/tksdata.dat"
    datafile set "$f" 3 float 1000
    if [ "$2" = 1 ]; then
      datafile set "$f" 1 float "$day_before"
      datafile set "$f" 4 float 0
      set_battery_command "$f" "$3"
    else
      datafile set "$f" 4 float "$day_before"
    fi
    cp "$f" "$payload/data/$1.dat"
  }
  make_data_file type2 2
  make_data_file type1 1 "hwclock --hctosys"
  make_data_file type1-outside 1 "touch /etc/tks-outside"
)
cp "$WORK"/package/ticksmith_*.deb "$payload/"
cp "$HERE/service_guest.sh" "$payload/run.sh"
cp "$HERE/service_probe.sh" "$payload/"
tar -cf "$WORK/payload.tar" -C "$payload" .

# boot ACCEL SECONDS: the machine in the background, killed after SECONDS at the latest. The root
# disk is a snapshot (the cached image is never written), the payload the second disk.
boot() {
  rm -f "$WORK/console.log"
  local cpu=()
  [ "$1" = kvm ] && cpu=(-cpu host)
  timeout -k 5 "$2" qemu-system-x86_64 -accel "$1" "${cpu[@]}" -m 768 -smp 2 \
    -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw console=ttyS0 quiet loglevel=3 systemd.show_status=false" \
    -drive "file=$image,format=raw,if=virtio,snapshot=on" \
    -drive "file=$WORK/payload.tar,format=raw,if=virtio,readonly=on" \
    -rtc "base=${GUEST_START/ /T}" -nic none -display none -vga none -monitor none \
    -serial "file:$WORK/console.log" -no-reboot >"$WORK/qemu.log" 2>&1 &
  qemu_pid=$!
  boot_started=$SECONDS
}
# wait_for KEY SECONDS: until the guest has said KEY or the machine has ended; false on neither
# within SECONDS.
wait_for() {
  local deadline=$((SECONDS + $2))
  until grep -qa "TKS $1" "$WORK/console.log" 2>/dev/null; do
    kill -0 "$qemu_pid" 2>/dev/null || return 1
    ((SECONDS < deadline)) || return 1
    sleep 0.5
  done
}
stop_machine() {
  local deadline=$((SECONDS + 30))
  while kill -0 "$qemu_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.5; done
  kill "$qemu_pid" 2>/dev/null || true
  wait "$qemu_pid" 2>/dev/null || true
  qemu_pid=""
}

# KVM where /dev/kvm may be used; a guest that does not come up under it within 40 s (seen on
# hosts whose own KVM is nested: the kernel never prints a line) is booted again with software
# emulation, and the cache remembers that for this host, QEMU and kernel, so later runs go
# straight to it. TKS_MACHINE_ACCEL=tcg skips KVM.
cache=${TKS_MACHINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ticksmith-machine}
kvm_hangs="$cache/kvm-hangs-$( (uname -r; qemu-system-x86_64 --version | head -n 1; echo "$kernel") | sha256sum | cut -c1-16)"
accel=tcg
if [ -w /dev/kvm ] && [ "${TKS_MACHINE_ACCEL:-}" != tcg ] && [ ! -e "$kvm_hangs" ]; then
  boot kvm 400
  if wait_for booted= 40; then
    accel=kvm
  else
    echo "KVM: no boot within 40 s; software emulation instead (remembered in $kvm_hangs)"
    stop_machine
    mkdir -p "$cache" && : >"$kvm_hangs"
  fi
elif [ -e "$kvm_hangs" ]; then
  echo "KVM: did not boot here before ($kvm_hangs); software emulation"
fi
[ "$accel" = kvm ] || { boot tcg 600; wait_for booted= 240 || true; }
booted_after=$((SECONDS - boot_started))
finished=yes
wait_for done 540 || finished=no
done_after=$((SECONDS - boot_started))
stop_machine

declare -A got
# The guest's lines reach the console through the journal, after its time stamp and the
# shell's name.
while IFS= read -r line; do
  line=${line%$'\r'}
  [[ "$line" == *"TKS "* ]] && line="TKS ${line#*TKS }"
  case "$line" in
    "TKS dpkg: "*) echo "${line#TKS }" ;;
    "TKS "*=*)
      line=${line#TKS }
      got[${line%%=*}]=${line#*=}
      ;;
  esac
done < <(tr -d '\000' <"$WORK/console.log" 2>/dev/null)

failures=0
# check KEY OP EXPECTED [TOLERANCE]: OP is "=" (the same text), "<=", ">=" or "~" (a number within
# TOLERANCE of EXPECTED, which may name another key as @KEY).
check() {
  local key=$1 op=$2 expected=$3 value=${got[$1]-} ok=no
  [ "${expected:0:1}" = @ ] && expected=${got[${expected:1}]-}
  case "$op" in
    =) [ "$value" = "$expected" ] && ok=yes ;;
    "<=") awk -v v="$value" -v e="$expected" 'BEGIN { exit !(v != "" && v + 0 <= e + 0) }' && ok=yes ;;
    ">=") awk -v v="$value" -v e="$expected" 'BEGIN { exit !(v != "" && v + 0 >= e + 0) }' && ok=yes ;;
    "~") awk -v v="$value" -v e="$expected" -v t="$4" 'BEGIN { d = v - e; exit !(v != "" && e != "" && d <= t && -d <= t) }' &&
      ok=yes ;;
  esac
  if [ "$ok" = yes ]; then
    printf '  ok    %-28s %s\n' "$key" "$value"
  else
    printf '  FAIL  %-28s [%s], expected %s %s%s\n' "$key" "$value" "$op" "$expected" "${4:+ within $4}"
    failures=$((failures + 1))
  fi
}

echo "machine: $accel, image ready after ${image_seconds} s, guest up after ${booted_after} s" \
  "(multi-user.target after ${got[boot_time]-?} in userspace; ${got[startup]-?}), all done after ${done_after} s"
if [ "$finished" != yes ]; then
  echo "FAIL: the guest did not finish; the end of its console:" >&2
  tr -d '\000' <"$WORK/console.log" | tail -n 40 >&2
  failures=$((failures + 1))
fi
echo "The package:"
check install = 0
check files = ""
check exec_start = /usr/bin/ticksmith_A
echo "The timer:"
check timer_enabled = enabled
check timer_active = active
check calendar_triggers = 1
check calendar = "*-*-*_*:17:00"
check elapse_gaps = 3600,3600
check dropin_calendars = "*-*-*_03:17:00,"
echo "The sandbox (exposure ${got[security]-?}):"
check security "<=" 2.5
for dir in /var/lib/ticksmith /tmp /var/tmp /dev/shm; do check "probe_write:$dir" = written; done
for dir in /etc /usr/bin /var/lib /var/log /root /home /run /run/systemd /boot; do
  check "probe_write:$dir" = refused
done
check probe_processes "<=" 2
check probe_kernel_files = hidden
check probe_systemd = unreachable
echo "The same probe outside the sandbox, as root:"
for dir in /etc /run/systemd; do check "unsandboxed_write:$dir" = written; done
check unsandboxed_processes ">=" 20
check unsandboxed_kernel_files = visible
check unsandboxed_systemd = reachable
echo "The run at boot:"
check boot_run_at "<=" 125
check boot_run_result = success
check boot_run_report_info = 1
check boot_run_above_info = 0
echo "Type 2, the RTC and the system clock set by the job:"
check type2_result = success
check type2_amount "~" 86.5 0.2
# That the sandbox lets the job set both clocks: a refused set moves them by 0. How exactly they
# follow the amount is another scenario's question; here the RTC moves in whole seconds, is read
# in whole seconds, and on some runs both clocks come out a second short of the amount.
check type2_clock_moved "~" @type2_amount 1.5
check type2_rtc_moved "~" @type2_amount 2.5
echo "Type 1, hwclock --hctosys as the battery-clock command, then the correction:"
check type1_result = success
check type1_ahead_before "~" 100.5 1.5
check type1_amount "~" 86.5 0.2
check type1_ahead_after "~" @type1_amount 1.5
echo "A battery-clock command that writes outside the state directory:"
check outside_result = exit-code
check outside_status = 1
check outside_file = absent
check outside_error_lines = 1
check outside_info_lines = 0
echo "Removal, a new installation, a purge:"
check remove = 0
check removed_timer_active = inactive
check removed_timer_links = 0
check removed_data = kept
check reinstalled_timer = enabled,active
check purged_data = gone
check purged_timer_links = 0

if [ "$failures" -gt 0 ]; then
  echo "FAIL: $failures checks failed" >&2
  exit 1
fi
echo "ok"
