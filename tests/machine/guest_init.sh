#!/bin/busybox sh
# /init of the machine tier's guest: the file systems, the serial console as the terminal, then
# the scenario (/scenario.sh, with /lib/tks/guest_lib.sh), its end reported, and power off. A
# failure of this script ends the kernel (panic=-1) and with it QEMU (-no-reboot).
/bin/busybox mkdir -p /dev /proc /sys /tmp /run
/bin/busybox mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
/bin/busybox --install -s
export PATH=/usr/bin:/usr/sbin:/bin:/sbin HOME=/root LC_ALL=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /tmp
mkdir -p /root /var/lib
echo "TKSVM booted=$(cut -d' ' -f1 /proc/uptime)"
echo "TKSVM clocksource=$(cat /sys/devices/system/clocksource/clocksource0/current_clocksource)"
echo "TKSVM rtc=$(cat /sys/class/rtc/rtc0/name 2>/dev/null || echo none)"
# The serial line as the programs' terminal: 80 x 25 (a serial line has no size of its own).
stty -F /dev/ttyS0 115200 rows 25 cols 80 2>/dev/null
cd /root
status=0
(. /lib/tks/guest_lib.sh && . /scenario.sh) || status=$?
echo "TKSVM uptime=$(cut -d' ' -f1 /proc/uptime)"
echo "TKSVM end=$status"
sync
poweroff -f
