# Run inside the sandbox of ticksmith-adjust.service: the installed unit with this script as its
# ExecStart (service_guest.sh makes that copy). Says where the job may write and which processes
# it sees, as "probe KEY=VALUE" lines on standard output (the journal).
for dir in /var/lib/ticksmith /tmp /var/tmp /dev/shm /etc /usr/bin /var/lib /var/log /root /home /run /run/systemd /boot; do
  if (: >"$dir/tks-probe") 2>/dev/null; then
    result=written
    rm -f "$dir/tks-probe"
  else
    result=refused
  fi
  echo "probe write:$dir=$result"
done
# Counted without a pipe, so that only this shell and one ls are the service's processes.
# systemd's own socket: root reaching it could have systemd start anything outside the sandbox.
if systemctl show -P Version >/dev/null 2>&1; then echo "probe systemd=reachable"; else echo "probe systemd=unreachable"; fi
set -- /proc/[0-9]*
echo "probe processes=$#"
if [ -e /proc/cpuinfo ]; then echo "probe kernel_files=visible"; else echo "probe kernel_files=hidden"; fi
