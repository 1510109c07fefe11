# Scripted NTP servers for the tests of tksntp: one small Python process that answers on several
# spare ports of 127.0.0.1, each port as the test says (a server that is right, one off by some
# seconds or years, one that rate-limits as public servers do, one that sends a kiss-o'-death, ...).
# The host's clock is only read. The process stops on every way out of the script (its exit trap)
# and, should the script die without running it, after a few minutes by itself.
#
# Source after lib.sh (it uses $WORK and fail); then
#   start_scripted_ntp NAME=KIND[:SHIFT[:HOLD[:INTERVAL]]]...
#                                   # $NTP_PORT[NAME]; SHIFT seconds on the true time, HOLD seconds
#                                   # each reply spends on the way, INTERVAL a rate limit's (2 s)
#   ntp_requests NAME               # the requests NAME received, one line each: the kernel's
#                                   # arrival time and what was answered (time, kiss CODE, ...)
#   stop_scripted_ntp
#
# KINDs: good; ratelimit (a request less than INTERVAL after the one before gets a kiss-o'-death
# RATE, as ntpd's "restrict ... kod limited" does); kod-CODE (a kiss-o'-death with CODE to everything);
# unsync (stratum 0, leap indicator 3, no code); rootdist (root delay 8 s, root dispersion 10 s);
# refafter (a reference time 5 s after the transmit time).

SCRIPTED_NTP_PID=""
declare -A NTP_PORT=()

stop_scripted_ntp() {
  if [ -n "$SCRIPTED_NTP_PID" ]; then
    kill "$SCRIPTED_NTP_PID" 2>/dev/null || true
    wait "$SCRIPTED_NTP_PID" 2>/dev/null || true
    SCRIPTED_NTP_PID=""
  fi
}
eval "_scripted_ntp_previous_trap=( $(trap -p EXIT) )"
trap 'stop_scripted_ntp; '"${_scripted_ntp_previous_trap[2]:-}" EXIT

start_scripted_ntp() {
  local dir="$WORK/scripted_ntp"
  mkdir -p "$dir"
  rm -f "$dir/ports" "$dir/requests"
  timeout 300 python3 - "$dir" "$@" <<'PY' >"$dir/log" 2>&1 &
import heapq, os, select, socket, struct, sys, time

directory, scripted = sys.argv[1], sys.argv[2:]
SO_TIMESTAMPNS = getattr(socket, 'SO_TIMESTAMPNS', 35)  # the kernel's arrival time of a datagram
NTP_UNIX = 2208988800  # seconds from 1900 to 1970


def timestamp(t):
    return int(round((t + NTP_UNIX) * 2**32)) % 2**64


servers = {}
for entry in scripted:
    name, how = entry.split('=', 1)
    parts = how.split(':')
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    servers[s.fileno()] = {
        'name': name, 'socket': s, 'kind': parts[0],
        'shift': float(parts[1]) if len(parts) > 1 and parts[1] else 0.0,
        'hold': float(parts[2]) if len(parts) > 2 and parts[2] else 0.0,
        'interval': float(parts[3]) if len(parts) > 3 else 2.0, 'last': None,
    }
with open(directory + '/ports.new', 'w') as f:
    for srv in servers.values():
        f.write('%s %d\n' % (srv['name'], srv['socket'].getsockname()[1]))
os.rename(directory + '/ports.new', directory + '/ports')
log = open(directory + '/requests', 'a', buffering=1)
pending = []  # (when, sequence, socket, bytes, address): replies on their way
sequence = 0
while True:
    wait = max(0.0, pending[0][0] - time.time()) if pending else 1.0
    ready, _, _ = select.select(list(servers), [], [], wait)
    while pending and pending[0][0] <= time.time():
        _, _, s, data, address = heapq.heappop(pending)
        s.sendto(data, address)
    for fd in ready:
        srv = servers[fd]
        data, ancillary, _, address = srv['socket'].recvmsg(2048, 64)
        arrived = time.time()
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                seconds, nanoseconds = struct.unpack('qq', value[:16])
                arrived = seconds + nanoseconds / 1e9
        if len(data) < 48:
            continue
        poll = data[2]
        transmit_sent = data[40:48]
        leap, stratum, refid = 0, 2, b'GPS\0'
        root_delay = root_dispersion = 0
        reference = arrived - 16
        kind = srv['kind']
        answered = 'time'
        if kind == 'ratelimit':
            # A little under the interval, for the jitter of a send on a busy machine.
            if srv['last'] is not None and arrived - srv['last'] < srv['interval'] - 0.01:
                kind = 'kod-RATE'
            srv['last'] = arrived
        if kind.startswith('kod-'):
            leap, stratum, refid = 3, 0, kind[4:].encode()[:4].ljust(4, b'\0')
            answered = 'kiss ' + kind[4:]
        elif kind == 'unsync':
            leap, stratum, refid = 3, 0, b'\0\0\0\0'
            answered = 'unsynchronised'
        elif kind == 'rootdist':
            root_delay, root_dispersion = 8 << 16, 10 << 16
        elif kind == 'refafter':
            reference = time.time() + 5
        shift = srv['shift']
        reply = struct.pack('!BBbbIII', leap << 6 | 4 << 3 | 4, stratum, poll if poll < 128 else poll - 256, -20,
                            root_delay, root_dispersion, struct.unpack('!I', refid)[0])
        reply += struct.pack('!Q', timestamp(reference + shift)) + transmit_sent
        reply += struct.pack('!QQ', timestamp(arrived + shift), timestamp(time.time() + shift))
        log.write('%s %.6f %s\n' % (srv['name'], arrived, answered))
        sequence += 1
        heapq.heappush(pending, (time.time() + srv['hold'], sequence, srv['socket'], reply, address))
PY
  SCRIPTED_NTP_PID=$!
  local deadline=$((SECONDS + 10)) name port
  while [ ! -s "$dir/ports" ] && kill -0 "$SCRIPTED_NTP_PID" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.05
  done
  [ -s "$dir/ports" ] || fail "the scripted NTP server did not start: $(cat "$dir/log")"
  while read -r name port; do NTP_PORT[$name]=$port; done <"$dir/ports"
}

ntp_requests() {
  sed -n "s/^$1 //p" "$WORK/scripted_ntp/requests" 2>/dev/null || true
}
