# The guest side of service_test.sh, run as /run/tks/run.sh by the image's tks-payload.service
# once the machine has booted, as root, with this machine's clocks its own to set. It installs
# the package, puts the installed timer and service through their paces and says what it saw as
# "TKS KEY=VALUE" lines on the serial console; the host judges them. It ends with "TKS done"
# and powers the machine off.
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"
set -u
cd /run/tks
say() { echo "TKS $1=$2"; }
unit=ticksmith-adjust.service
timer=ticksmith-adjust.timer

# realtime - boottime: what a set of the system clock changes and nothing else does.
clock_offset() { awk -v now="$(date +%s.%N)" '{ printf "%.3f", now - $1 }' /proc/uptime; }
# The RTC (whole seconds, UTC) less the boot time: changes only when the RTC is set.
rtc_offset() { awk -v rtc="$(cat /sys/class/rtc/rtc0/since_epoch)" '{ printf "%.3f", rtc - $1 }' /proc/uptime; }
# The system clock less the RTC.
clock_ahead_of_rtc() { awk -v now="$(date +%s.%N)" -v rtc="$(cat /sys/class/rtc/rtc0/since_epoch)" \
  'BEGIN { printf "%.3f", now - rtc }'; }
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
# The lines the last run of the service wrote to the journal (its invocation's), at priorities
# FROM..TO.
unit_lines() {
  journalctl --sync
  journalctl -q _SYSTEMD_INVOCATION_ID="$(systemctl show -P InvocationID $unit)" -p "$1" -o cat
}
# The amount the report of the last run says (on type 1, the drift plus the earlier correction).
reported_amount() {
  unit_lines info..info | awk '/^The amount of system clock adjustment was / { print $8 + ($9 == "plus" ? $10 : 0) }'
}
# run_job: one start of the service, as the timer would start it; says its result.
run_job() {
  systemctl start $unit
  say "$1_result" "$(systemctl show -P Result $unit)"
  say "$1_status" "$(systemctl show -P ExecMainStatus $unit)"
  systemctl reset-failed $unit 2>/dev/null
}
# use_data_file NAME: the prepared data file in /var/lib/ticksmith, as root's own.
use_data_file() { install -m 0600 -o root -g root "data/$1" /var/lib/ticksmith/tksdata.dat; }

say booted "$(cut -d' ' -f1 /proc/uptime)"
systemctl is-system-running --wait >/dev/null
say boot_time "$(systemd-analyze time | sed -n 's/.*\.target reached after \(.*\) in userspace.*/\1/p' | tr ' ' '_')"
say startup "$(systemd-analyze time | sed -n 's/^Startup finished in //p' | tr ' ' '_')"

# The package, as a user installs it.
dpkg -i ./ticksmith_*.deb >dpkg.log 2>&1
say install "$?"
say files "$(for f in /usr/bin/ticksmith /usr/bin/tksmodem /usr/bin/tksntp /usr/bin/tksreport \
  /usr/share/ticksmith/tks550.txt /usr/share/man/man1/ticksmith.1 /lib/systemd/system/$unit \
  /lib/systemd/system/$timer /var/lib/ticksmith; do [ -e "$f" ] || printf 'missing:%s,' "$f"; done)"
say exec_start "$(systemctl show -P ExecStart $unit | sed -n 's/.*argv\[\]=\([^;]*\) ;.*/\1/p' | tr ' ' '_')"
say timer_enabled "$(systemctl is-enabled $timer)"
say timer_active "$(systemctl is-active $timer)"

# The schedule as systemd holds it: the calendar triggers, and the gaps between the next three
# elapses of the one there should be.
calendars=$(systemctl show -P TimersCalendar $timer | grep -o 'OnCalendar=[^;]*' | sed 's/OnCalendar=//; s/ *$//')
say calendar_triggers "$(grep -c . <<<"$calendars")"
say calendar "$(head -n 1 <<<"$calendars" | tr ' ' '_')"
gaps=$(TZ=UTC systemd-analyze calendar --iterations=3 "$(head -n 1 <<<"$calendars")" |
  sed -n 's/^ *\(Next elapse\|Iter\. #[0-9]*\): [A-Za-z]* //p' |
  while read -r day time zone; do date -u -d "$day $time $zone" +%s; done |
  awk 'NR > 1 { printf "%s%d", sep, $1 - previous; sep = "," } { previous = $1 }')
say elapse_gaps "$gaps"
# The timer's own example of a drop-in for one run a day, as its comment gives it.
mkdir -p /etc/systemd/system/$timer.d
sed -n '/^#[[:space:]]*\[Timer\]/,/^[^#]/s/^#[[:space:]]*\(\[Timer\]\|OnCalendar=.*\)$/\1/p' \
  /lib/systemd/system/$timer >/etc/systemd/system/$timer.d/daily.conf
systemctl daemon-reload
say dropin_calendars "$(systemctl show -P TimersCalendar $timer | grep -o 'OnCalendar=[^;]*' |
  sed 's/OnCalendar=//; s/ *$//' | tr ' \n' '_,')"
rm -r /etc/systemd/system/$timer.d
systemctl daemon-reload

say security "$(systemd-analyze security $unit 2>/dev/null | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')"

# The sandbox, seen from inside: the installed unit with the probe in place of ticksmith.
# (It cannot stay in /run/tks: the sandbox's /run is empty.)
install -m 0755 service_probe.sh /usr/local/sbin/tks-probe
sed "s|^ExecStart=.*|ExecStart=/bin/sh /usr/local/sbin/tks-probe|; s|^Description=.*|Description=sandbox probe|" \
  /lib/systemd/system/$unit >/run/systemd/system/tks-probe.service
systemctl daemon-reload
systemctl start tks-probe.service
journalctl -q -u tks-probe.service -o cat | sed -n 's/^probe \(.*\)/TKS probe_\1/p'
# The same probe outside the sandbox, as root: what it finds there is what the sandbox hides.
bash /usr/local/sbin/tks-probe | sed -n 's/^probe \(.*\)/TKS unsandboxed_\1/p'

# The run at boot (OnBootSec=): wait for it to have been, for at most 3 minutes of uptime.
until [ "$(systemctl show -P ExecMainExitTimestampMonotonic $unit)" != 0 ] ||
  awk '{ exit !($1 > 180) }' /proc/uptime; do
  sleep 1
done
say boot_run_at "$(systemctl show -P ExecMainStartTimestampMonotonic $unit | awk '{ printf "%.1f", $1 / 1e6 }')"
say boot_run_result "$(systemctl show -P Result $unit)"
say boot_run_report_info "$(unit_lines info..info | grep -c '^The system clock has been adjusted by TICKSMITH\.$')"
say boot_run_above_info "$(unit_lines emerg..notice | wc -l)"

# Type 2: the correction due since a day ago at a factor of 1000 sets the RTC by its whole
# seconds and the system clock by all of it.
use_data_file type2.dat
clock_before=$(clock_offset) rtc_before=$(rtc_offset)
run_job type2
say type2_clock_moved "$(difference "$(clock_offset)" "$clock_before")"
say type2_rtc_moved "$(difference "$(rtc_offset)" "$rtc_before")"
say type2_amount "$(reported_amount)"

# Type 1: the battery-clock command "hwclock --hctosys" sets the system clock from the RTC,
# then ticksmith adds the correction. The clock is put 100 s ahead first, so that the command's
# effect shows.
use_data_file type1.dat
date -s "@$(awk -v now="$(date +%s.%N)" 'BEGIN { printf "%.3f", now + 100 }')" >/dev/null
say type1_ahead_before "$(clock_ahead_of_rtc)"
run_job type1
say type1_ahead_after "$(clock_ahead_of_rtc)"
say type1_amount "$(reported_amount)"

# A battery-clock command that writes outside the state directory fails, and so does the run:
# its failure is in the journal at error priority, not at info.
use_data_file type1-outside.dat
run_job outside
say outside_file "$([ -e /etc/tks-outside ] && echo written || echo absent)"
say outside_error_lines "$(unit_lines emerg..err | grep -c '^The battery-clock command failed (exit status 1)\. No clock adjustment made\.$')"
say outside_info_lines "$(unit_lines info..info | grep -c 'battery-clock command failed')"

# Removal stops and disables the timer and keeps the data; a new installation enables it again;
# a purge takes the data too.
dpkg -r ticksmith >>dpkg.log 2>&1
say remove "$?"
say removed_timer_active "$(systemctl is-active $timer)"
say removed_timer_links "$(find /etc/systemd/system -name "$timer" | wc -l)"
say removed_data "$([ -f /var/lib/ticksmith/tksdata.dat ] && echo kept || echo gone)"
dpkg -i ./ticksmith_*.deb >>dpkg.log 2>&1
say reinstalled_timer "$(systemctl is-enabled $timer),$(systemctl is-active $timer)"
dpkg -P ticksmith >>dpkg.log 2>&1
say purged_data "$([ -e /var/lib/ticksmith ] && echo kept || echo gone)"
say purged_timer_links "$(find /etc/systemd/system -name "$timer" | wc -l)"
sed 's/^/TKS dpkg: /' dpkg.log | grep -i 'warn\|error' | head -n 5
echo "TKS done"
systemctl poweroff --force --force
