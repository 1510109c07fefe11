# The machine tier's host side: the programs, installed as a package build installs them, in a
# small virtual machine whose clocks (its kernel's system clock, its CMOS RTC) they may set for
# real. Source it with the build directory as $1:
#
#   source "$(dirname "$0")/vm_lib.sh"     # $BUILD, $SOURCE, $WORK; skips (77) without QEMU
#   vm_prepare                             # stage the install, make the base initramfs
#   cp my.dat "$VM_FILES/"                 # files the guest finds in /files
#   vm_boot NAME <<'SH'                    # one fresh boot running this scenario script
#   report probe "$(clock_probe state)"    # (guest side: tests/machine/guest_lib.sh)
#   SH
#   vm_result NAME probe                   # what the guest reported, one value a line
#
# The guest is QEMU with the distribution's kernel and an initramfs of busybox-static, the staged
# programs and the libraries they load; its /init runs the scenario and reports "TKSVM key=value"
# lines over the serial console, then powers off. Every boot has a hard time limit. Nothing here
# touches this machine's clock: the programs set the guest's clocks only, and tools/run-tests.sh
# runs the whole suite without the right to set the host's.
#
# Settings: TKS_VM_ACCEL=kvm|tcg (else KVM where it boots, see vm_accel), TKS_VM_KERNEL (else the
# newest readable /boot/vmlinuz-*), TKS_VM_BUSYBOX (else /bin/busybox), VM_TIMEOUT (seconds a boot
# may last), VM_KEEP=1 (keep the scenario's files, consoles and results in /tmp/tks-vm.*).
set -euo pipefail
umask 022

SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
MACHINE_DIR="$SOURCE/tests/machine"
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d /tmp/tks-vm.XXXXXX)
VM_FILES="$WORK/files"
mkdir -p "$VM_FILES"
VM_PIDS=()
_vm_cleanup() {
  local pid
  for pid in "${VM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${VM_KEEP:-}" ]; then
    echo "machine tier: the scenario's files are kept in $WORK" >&2
  else
    rm -rf "$WORK"
  fi
}
trap _vm_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# skip REASON: the whole scenario is skipped, in one line, with ctest's skip status.
skip() {
  echo "SKIP: machine tier skipped: $*"
  exit 77
}

# The time limit of one boot (seconds), and of a KVM boot that may hang at start.
VM_TIMEOUT=${VM_TIMEOUT:-240}
VM_KVM_TRIAL=${VM_KVM_TRIAL:-20}

_vm_find_kernel() {
  if [ -n "${TKS_VM_KERNEL:-}" ]; then
    echo "$TKS_VM_KERNEL"
    return
  fi
  local k
  for k in $(ls /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
    if [ -r "$k" ]; then
      echo "$k"
      return
    fi
  done
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (apt-get install qemu-system-x86)"
VM_KERNEL=$(_vm_find_kernel)
[ -n "$VM_KERNEL" ] || skip "no readable kernel under /boot (apt-get install linux-image-amd64)"
VM_BUSYBOX=${TKS_VM_BUSYBOX:-/bin/busybox}
if [ ! -x "$VM_BUSYBOX" ] || ldd "$VM_BUSYBOX" >/dev/null 2>&1; then
  skip "no statically linked busybox at $VM_BUSYBOX (apt-get install busybox-static)"
fi
[ -x "$BUILD/clock_probe" ] || fail "$BUILD/clock_probe is not built"

# The programs as a package installs them: DESTDIR staging of "cmake --install".
vm_stage() {
  VM_STAGE="$WORK/stage"
  DESTDIR="$VM_STAGE" cmake --install "$BUILD" --prefix /usr >"$WORK/install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -n 5 "$WORK/install.log")"
}

# _vm_copy_libraries ROOT ELF...: the shared libraries the programs load (ldd), at their paths.
_vm_copy_libraries() {
  local root=$1 elf lib
  shift
  for elf in "$@"; do
    for lib in $(ldd "$elf" 2>/dev/null | grep -oE '/[^ ]+'); do
      [ -e "$root$lib" ] && continue
      mkdir -p "$root$(dirname "$lib")"
      cp -L "$lib" "$root$lib"
    done
  done
}

# _vm_cpio DIR OUT: DIR as a gzip'd newc archive (made by busybox's cpio), every file root's.
_vm_cpio() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | "$VM_BUSYBOX" cpio -o -H newc -R 0:0 2>/dev/null) | gzip -1 >"$2"
}

# vm_prepare: the base initramfs ($WORK/base.cpio.gz), the same for every boot of a scenario.
vm_prepare() {
  vm_stage
  local root="$WORK/initramfs"
  mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,dev,proc,sys,tmp,run,etc,var/lib,lib/tks}
  cp -a "$VM_STAGE"/. "$root"/
  cp "$VM_BUSYBOX" "$root/bin/busybox"
  cp "$BUILD/clock_probe" "$root/usr/bin/clock_probe"
  _vm_copy_libraries "$root" "$root"/usr/bin/*
  # The terminal types the serial console is driven with, where ncurses looks for them.
  local term dir found
  for term in v/vt100 l/linux; do
    found=""
    for dir in /lib/terminfo /usr/share/terminfo /etc/terminfo; do
      if [ -e "$dir/$term" ]; then
        mkdir -p "$root/lib/terminfo/$(dirname "$term")"
        cp -L "$dir/$term" "$root/lib/terminfo/$term"
        found=1
        break
      fi
    done
    [ -n "$found" ] || fail "no terminfo entry $term on this machine (apt-get install ncurses-base)"
  done
  # The programs draw the screen in UTF-8.
  if [ -d /usr/lib/locale/C.utf8 ]; then
    mkdir -p "$root/usr/lib/locale"
    cp -a /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"
  fi
  cp "$MACHINE_DIR/guest_init.sh" "$root/init"
  chmod 755 "$root/init"
  cp "$MACHINE_DIR/guest_lib.sh" "$root/lib/tks/guest_lib.sh"
  _vm_cpio "$root" "$WORK/base.cpio.gz"
}

# The accelerator: KVM where /dev/kvm opens and a guest boots under it within VM_KVM_TRIAL
# seconds, software emulation otherwise. The trial is made once per build directory (its verdict
# kept in machine-accel, for this kernel and QEMU) and under a lock, since ctest may start
# several scenarios at once. TKS_VM_ACCEL=kvm or tcg chooses.
vm_accel() {
  if [ -n "${TKS_VM_ACCEL:-}" ]; then
    echo "$TKS_VM_ACCEL"
    return
  fi
  if [ ! -r /dev/kvm ] || [ ! -w /dev/kvm ]; then
    echo tcg
    return
  fi
  local cache="$BUILD/machine-accel" key
  key="$VM_KERNEL $(qemu-system-x86_64 --version | head -n 1)"
  (
    flock 9
    if [ -f "$cache" ] && [ "$(sed -n 2p "$cache")" = "$key" ]; then
      sed -n 1p "$cache"
      exit 0
    fi
    local verdict=tcg
    printf 'echo TKSVM kvm=ok\n' >"$WORK/kvm-trial.sh"
    if VM_TIMEOUT=$VM_KVM_TRIAL _vm_run kvm-trial kvm "$WORK/kvm-trial.sh" 1 file &&
      grep -q '^TKSVM kvm=ok' "$WORK/kvm-trial.results"; then
      verdict=kvm
    else
      echo "machine tier: a KVM guest did not boot within ${VM_KVM_TRIAL}s; software emulation instead" >&2
    fi
    printf '%s\n%s\n' "$verdict" "$key" >"$cache"
    echo "$verdict"
  ) 9>"$BUILD/machine-accel.lock"
}

# _vm_run NAME ACCEL SCRIPT SMP CONSOLE [QEMU ARGS...]: one boot. CONSOLE "file" writes the serial
# console to $WORK/NAME.console; a file of steps for vm_console.py serves it on a socket to that
# driver instead (QEMU starts the guest once the driver is there), and the driver writes the
# console's transcript. A driver that fails ends the boot.
_vm_run() {
  local name=$1 accel=$2 script=$3 smp=$4 console=$5
  shift 5
  local extra="$WORK/$name.extra"
  rm -rf "$extra"
  mkdir -p "$extra/files"
  cp "$script" "$extra/scenario.sh"
  cp -a "$VM_FILES"/. "$extra/files/"
  _vm_cpio "$extra" "$WORK/$name.extra.cpio.gz"
  # The kernel unpacks archives one after the other: the scenario lands on top of the base.
  cat "$WORK/base.cpio.gz" "$WORK/$name.extra.cpio.gz" >"$WORK/$name.initrd"
  local serial
  if [ "$console" = file ]; then
    serial="file:$WORK/$name.console"
  else
    serial="unix:$WORK/$name.sock,server=on,wait=on"
  fi
  # Under software emulation the kernel would count time on the TSC at the frequency it measured
  # at boot, which this machine being busy then can put out by some ppm; the HPET counts QEMU's clock
  # at a frequency it states, so the guest's clock runs at this machine's rate (with KVM, kvm-clock
  # does the same unasked).
  local status=0 qemu append="console=ttyS0,115200 panic=-1 quiet loglevel=1"
  [ "$accel" = tcg ] && append+=" clocksource=hpet"
  timeout -k 5 "$VM_TIMEOUT" qemu-system-x86_64 -accel "$accel" -m 512 -smp "$smp" \
    -kernel "$VM_KERNEL" -initrd "$WORK/$name.initrd" \
    -append "$append" \
    -nographic -monitor none -serial "$serial" -nic none -no-reboot -rtc base=utc "$@" \
    </dev/null >"$WORK/$name.qemu" 2>&1 &
  qemu=$!
  VM_PIDS+=("$qemu")
  VM_CONSOLE_STATUS=0
  if [ "$console" != file ]; then
    python3 "$MACHINE_DIR/vm_console.py" "$WORK/$name.sock" "$WORK/$name.console" <"$console" ||
      VM_CONSOLE_STATUS=$?
    # A guest still running after the driver has given up waits for nothing more.
    ((VM_CONSOLE_STATUS == 0)) || kill "$qemu" 2>/dev/null || true
  fi
  wait "$qemu" || status=$?
  if [ -f "$WORK/$name.console" ]; then
    tr -d '\r' <"$WORK/$name.console" | sed -n 's/^.*TKSVM //p' >"$WORK/$name.results"
  else
    : >"$WORK/$name.results"
  fi
  return "$status"
}

# vm_boot NAME [--smp N] [--console STEPS] [-- QEMU ARGS...] < SCENARIO: one fresh boot running
# the scenario script (sh, with guest_lib.sh sourced) read from standard input. With --console,
# vm_console.py follows the file of STEPS on the serial console meanwhile, and VM_CONSOLE_STATUS
# says how that went (0: every step). Fails with the console's end when QEMU fails, runs out of
# time, or the scenario did not run to its end.
vm_boot() {
  local name=$1 smp=1 console=file
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --smp) smp=$2; shift 2 ;;
      --console) console=$2; shift 2 ;;
      --) shift; break ;;
      *) fail "vm_boot: unknown option $1" ;;
    esac
  done
  [ -f "$WORK/base.cpio.gz" ] || vm_prepare
  local script="$WORK/$name.scenario"
  cat >"$script"
  VM_ACCEL=${VM_ACCEL:-$(vm_accel)}
  local t0 status=0
  t0=$(date +%s%N)
  _vm_run "$name" "$VM_ACCEL" "$script" "$smp" "$console" "$@" || status=$?
  VM_SECONDS=$(awk -v a="$t0" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
  echo "boot $name: $VM_ACCEL, $smp vCPU, ${VM_SECONDS}s, the kernel reached /init at $(vm_result "$name" booted)s of its uptime"
  if ((status == 124 || status == 137)); then
    vm_dump "$name"
    fail "boot $name: no end within ${VM_TIMEOUT}s"
  fi
  if ((status != 0)) && ((VM_CONSOLE_STATUS == 0)); then
    vm_dump "$name"
    fail "boot $name: QEMU exit status $status"
  fi
  if [ "$(vm_result "$name" end)" != 0 ]; then
    vm_dump "$name"
    fail "boot $name: the scenario did not run to its end (status [$(vm_result "$name" end)])"
  fi
}

# vm_result NAME KEY: the values the guest reported for KEY, one a line, in the order sent.
vm_result() {
  awk -v k="$2" 'index($0, k "=") == 1 { print substr($0, length(k) + 2) }' "$WORK/$1.results"
}

# vm_word NAME KEY WORD: the value of WORD=... in the (last) line reported for KEY.
vm_word() {
  vm_result "$1" "$2" | tail -n 1 | tr ' ' '\n' | sed -n "s/^$3=//p"
}

# vm_edge NAME LABEL: how far off the RTC's edge in the probe LABEL can be, in ns: rtc_ns and
# sys_rtc_ns are within that of the truth (a busy machine widens it; a bound adds it).
vm_edge() {
  local e
  e=$(vm_word "$1" "$2" edge_ns)
  echo "${e:-0}"
}

vm_dump() {  # vm_dump NAME: QEMU's messages and the end of the console, for a failure
  echo "---- QEMU ($1) ----" >&2
  tail -n 20 "$WORK/$1.qemu" >&2 2>/dev/null || true
  echo "---- the end of the console ($1) ----" >&2
  tr -d '\r' <"$WORK/$1.console" 2>/dev/null | tail -n 60 >&2 || true
  echo "----" >&2
}

# Data files made on the host, as the e2e tests make them: the program's own first run on a
# simulated PC, then single records changed. datafile_new FILE TYPE makes one of system type 1
# or 2; datafile set FILE RECORD float|int VALUE and datafile get FILE RECORD float|int.
datafile_new() {
  local dir="$WORK/datafile-new"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && TKS="$dir" TKS_CLOCK=sim TKS_SIM="$dir/tkssim.dat" "$BUILD/tkssim" new --no-rtc >/dev/null &&
    TKS="$dir" TKS_CLOCK=sim TKS_SIM="$dir/tkssim.dat" "$BUILD/ticksmith" A >/dev/null)
  cp "$dir/tksdata.dat" "$1"
  datafile set "$1" 19 float "$2"
}

datafile() {
  python3 - "$@" <<'PY'
import struct, sys
op, path, rec, kind = sys.argv[1:5]
off = (int(rec) - 1) * 8
fmt = '<d' if kind == 'float' else '<i'
data = bytearray(open(path, 'rb').read()).ljust(off + 8, b'\0')
if op == 'get':
    print(repr(struct.unpack_from(fmt, data, off)[0]))
else:
    struct.pack_into(fmt, data, off, float(sys.argv[5]) if kind == 'float' else int(sys.argv[5]))
    open(path, 'wb').write(data)
PY
}

# record_of_hex HEX RECORD: record RECORD (a float) of a data file the guest reported in hex.
record_of_hex() {
  python3 -c "import struct, sys; print(repr(struct.unpack_from('<d', bytes.fromhex(sys.argv[1]), (int(sys.argv[2]) - 1) * 8)[0]))" "$1" "$2"
}

# The clock value (day number * 86400 + seconds of the day) of this machine's UTC now, plus S:
# the guest's RTC starts at this machine's UTC time.
utc_clock_value_now() {
  python3 -c "import time, sys; print(repr(time.time() + 2440588 * 86400 + float(sys.argv[1])))" "${1:-0}"
}

# ns_of SECONDS: nanoseconds, as an integer.
ns_of() {
  python3 -c "from decimal import Decimal; import sys; print(int(Decimal(sys.argv[1]) * 1000000000))" "$1"
}

# within ACTUAL EXPECTED TOLERANCE: integers (ns); true when |ACTUAL - EXPECTED| <= TOLERANCE.
within() {
  local d=$(($1 - $2))
  ((d < 0)) && d=$((-d))
  ((d <= $3))
}

ms_of_ns() {  # ms_of_ns NS: "+1.234" milliseconds
  awk -v n="$1" 'BEGIN { printf "%+.3f", n / 1e6 }'
}

# clock_value_of "YYYY-MM-DD HH:MM:SS" [S]: its clock value, plus S seconds.
clock_value_of() {
  python3 -c "
import datetime, sys
d = datetime.datetime.strptime(sys.argv[1], '%Y-%m-%d %H:%M:%S')
print(repr((d.date().toordinal() + 1721425) * 86400 + d.hour * 3600 + d.minute * 60 + d.second + float(sys.argv[2])))" \
    "$1" "${2:-0}"
}
