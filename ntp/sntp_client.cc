#include "ntp/sntp_client.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <thread>

namespace tks {
namespace {

// Larger than any NTP datagram (a header with extension fields and a digest), so that a longer
// one is read whole and not taken for a short one.
constexpr size_t kDatagramBuffer = 2048;

// What a socket error means for the exchange.
std::string socket_failure_text(int error) {
  if (error == ECONNREFUSED) return "nothing listens at that port (connection refused)";
  return std::strerror(error);
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// A kiss code is four printable ASCII letters; a stratum-0 reply whose reference id is none (an
// unsynchronised server often sends zeros) is no kiss.
bool is_kiss_code(const std::string& code) { return code.find('?') == std::string::npos; }

// A fresh random transmit timestamp for each request; never 0, which a server would not echo.
NtpTimestamp request_nonce() {
  static std::random_device device;
  NtpTimestamp nonce = 0;
  while (nonce == 0) nonce = NtpTimestamp{device()} << 32 | device();
  return nonce;
}

class SteadyNetworkClock : public NetworkClock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void sleep_until(double when) override {
    const double wait = when - now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
};

// A connected UDP socket: the kernel then passes on only datagrams from the server's address and
// port, and reports a closed port (an ICMP "port unreachable") as ECONNREFUSED.
class ServerSocket {
 public:
  ServerSocket() = default;
  ServerSocket(ServerSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ServerSocket& operator=(ServerSocket&&) = delete;
  ~ServerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Empty when connected, else why not.
  std::string connect(const ServerAddress& a) {
    const int fd = ::socket(a.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("no socket (") + std::strerror(errno) + ")";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) != 0) {
      std::string why = std::string("the address cannot be reached (") + std::strerror(errno) + ")";
      ::close(fd);
      return why;
    }
    fd_ = fd;
    return "";
  }
  int fd() const { return fd_; }

  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // A datagram waiting, if there is one; errno set and nothing when the socket reports an error.
  std::optional<std::string> receive(int& error) {
    error = 0;
    for (;;) {
      std::string buffer(kDatagramBuffer, '\0');
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
        return std::nullopt;
      }
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
  }

 private:
  int fd_ = -1;
};

// The PC's clock read once for a round of requests: `value` was true at `at` on the network's
// clock, within `spread` either way.
struct RoundReading {
  ComparableReading reading;
  double at = 0;
  double spread = 0;
};

RoundReading read_pc_clock(ClockDevice& clock, NetworkClock& network) {
  // The tick, and with it the reading, began between the last two looks at the tick count.
  double look_before_last = 0;
  double last_look = network.now();
  RoundReading r;
  r.reading = read_for_comparison(clock, [&] {
    look_before_last = last_look;
    last_look = network.now();
  });
  r.at = (look_before_last + last_look) / 2;
  r.spread = (last_look - look_before_last) / 2;
  if (!r.reading.universal) {
    // The DOS clock's time of day is a 32-bit float: its steps (1/128 s in the afternoon) make the
    // readings of two rounds differ by up to a step, which two servers compared must allow for.
    const auto of_day = static_cast<float>(std::fmod(r.reading.value, kSecondsPerDay));
    r.spread += (std::nextafter(of_day, 2 * of_day + 1) - of_day) / 2;
  }
  return r;
}

// One address being asked.
struct Peer {
  ServerOutcome outcome;
  ServerSocket socket;
  bool asking = false;    // more requests may go to it
  bool awaiting = false;  // a request of this round has no answer yet
  NtpTimestamp nonce = 0;
  std::vector<NtpTimestamp> earlier;
  double sent_at = 0;
  std::string passed_over;  // the last datagram that was not an exchange's answer
  std::string socket_failure;
  std::optional<double> smallest_over_delay, smallest_over_distance;
};

// A datagram from the peer's address while it waits for its answer to the round's request.
void take_datagram(Peer& peer, const std::string& datagram, double arrived_at, const RoundReading& round,
                   const ExchangeSettings& settings) {
  const ReplyCheck check = check_ntp_reply(datagram, peer.nonce, peer.earlier);
  switch (check.verdict) {
    case ReplyCheck::Verdict::kNotAnAnswer: peer.passed_over = check.reason; return;
    case ReplyCheck::Verdict::kStop:
      // The server asks us to go away: we do, and what it said before it asked still holds.
      peer.asking = peer.awaiting = false;
      peer.outcome.stopped = check.reason;
      return;
    case ReplyCheck::Verdict::kRefused:
      // The server's own word that its time is not to be used: what it said before is not
      // trusted either, and it is not asked again.
      peer.asking = peer.awaiting = false;
      peer.outcome.best.reset();
      peer.outcome.refusal = check.reason;
      return;
    case ReplyCheck::Verdict::kUsable: break;
  }
  if (!peer.awaiting) {
    // The answer to this round's request came already; a second one with the same origin is a
    // duplicate, and its arrival says nothing about the round trip.
    peer.passed_over = "a second reply to one request";
    return;
  }
  peer.awaiting = false;
  const NtpPacket reply = *decode_ntp_packet(datagram);
  const double round_trip = arrived_at - peer.sent_at;
  const double hold = ntp_seconds_between(reply.receive, reply.transmit);
  const double delay = round_trip - hold;
  if (delay < 0) {
    peer.passed_over = "a reply whose server hold (" + seconds_text(hold) + ") is longer than its round trip (" +
                       seconds_text(round_trip) + ")";
    return;
  }
  ++peer.outcome.answers;
  TimeSample sample;
  sample.delay = delay;
  sample.root_distance = server_root_distance(reply);
  sample.reading_spread = round.spread;
  sample.universal = universal_clock_value(reply.receive) + hold / 2;
  // The PC's clock at the middle of the round trip: the round's reading was true at round.at.
  sample.reading = {round.reading.value + (peer.sent_at + round_trip / 2 - round.at), round.reading.universal};
  sample.stratum = reply.stratum;
  if (delay > settings.max_delay) {
    peer.smallest_over_delay = std::min(delay, peer.smallest_over_delay.value_or(delay));
    return;
  }
  if (sample_distance(sample) > settings.max_distance) {
    const double d = sample_distance(sample);
    peer.smallest_over_distance = std::min(d, peer.smallest_over_distance.value_or(d));
    return;
  }
  if (!peer.outcome.best || error_bound(sample) < error_bound(*peer.outcome.best)) peer.outcome.best = sample;
}

// Waits for the answers of a round, each up to `reply_wait` after its request.
void collect_answers(std::vector<Peer>& peers, NetworkClock& network, const RoundReading& round,
                     const ExchangeSettings& settings, double reply_wait) {
  for (;;) {
    std::vector<pollfd> polled;
    std::vector<Peer*> waiting;
    double first_deadline = 0;
    const double now = network.now();
    for (Peer& peer : peers) {
      if (!peer.awaiting) continue;
      const double deadline = peer.sent_at + reply_wait;
      if (now >= deadline) {
        peer.awaiting = false;
        continue;
      }
      if (waiting.empty() || deadline < first_deadline) first_deadline = deadline;
      polled.push_back({peer.socket.fd(), POLLIN, 0});
      waiting.push_back(&peer);
    }
    if (waiting.empty()) return;
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::ceil((first_deadline - now) * 1000)));
    if (ready < 0 && errno != EINTR) {
      for (Peer* peer : waiting) peer->socket_failure = socket_failure_text(errno), peer->awaiting = false;
      return;
    }
    for (size_t i = 0; ready > 0 && i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      Peer& peer = *waiting[i];
      int error = 0;
      while (peer.asking) {
        const std::optional<std::string> datagram = peer.socket.receive(error);
        const double arrived_at = network.now();
        if (!datagram) break;
        take_datagram(peer, *datagram, arrived_at, round, settings);
      }
      if (error != 0) {
        // The host's own word that nobody is there (a closed port, an unreachable network).
        peer.socket_failure = socket_failure_text(error);
        peer.asking = peer.awaiting = false;
      }
    }
  }
}

// Why an address gave no time, from what happened in its exchanges.
std::string refusal_of(const Peer& peer, const ExchangeSettings& settings, double reply_wait) {
  if (!peer.outcome.refusal.empty()) return peer.outcome.refusal;
  if (!peer.outcome.stopped.empty()) return peer.outcome.stopped + "; not asked again";
  if (peer.smallest_over_distance) {
    return "the smallest root distance, " + seconds_text(*peer.smallest_over_distance) + ", is more than the " +
           seconds_text(settings.max_distance) + " allowed";
  }
  if (peer.smallest_over_delay) {
    return "the smallest round-trip delay, " + seconds_text(*peer.smallest_over_delay) + ", is more than the " +
           seconds_text(settings.max_delay) + " allowed";
  }
  if (!peer.passed_over.empty()) return "no usable answer: " + peer.passed_over;
  if (!peer.socket_failure.empty()) return "no answer: " + peer.socket_failure;
  return "no answer within " + seconds_text(reply_wait) + " to any of " + std::to_string(peer.outcome.requests) +
         (peer.outcome.requests == 1 ? " request" : " requests");
}

}  // namespace

NetworkClock& steady_network_clock() {
  static SteadyNetworkClock clock;
  return clock;
}

ReplyCheck check_ntp_reply(std::string_view datagram, NtpTimestamp sent_transmit,
                           const std::vector<NtpTimestamp>& earlier) {
  using Verdict = ReplyCheck::Verdict;
  const std::optional<NtpPacket> p = decode_ntp_packet(datagram);
  if (!p) {
    return {Verdict::kNotAnAnswer,
            "a reply of " + std::to_string(datagram.size()) + " bytes, too short for an NTP packet"};
  }
  if (p->origin != sent_transmit) {
    if (std::find(earlier.begin(), earlier.end(), p->origin) != earlier.end()) {
      return {Verdict::kNotAnAnswer, "a late reply, to an earlier request"};
    }
    return {Verdict::kNotAnAnswer, "a reply whose origin timestamp is not the one sent"};
  }
  if (p->version != kNtpVersion && p->version != 3) {
    return {Verdict::kRefused, "the reply is of NTP version " + std::to_string(p->version) + ", not 3 or 4"};
  }
  if (p->mode != ntp_mode::kServer) {
    return {Verdict::kRefused, "the reply is in mode " + std::to_string(p->mode) + ", not a server's (4)"};
  }
  // A kiss-o'-death comes with stratum 0, and usually with leap indicator 3 as well: its code is
  // the news, so it is looked at first. RATE and DENY (or RSTR) ask the client to stop asking;
  // any other stratum-0 reply comes from a server that has no time to give yet.
  if (p->stratum == 0) {
    const std::string code = kiss_code(p->reference_id);
    if (code == "RATE") return {Verdict::kStop, "the server sent a kiss-o'-death, code RATE (asked too often)"};
    if (code == "DENY" || code == "RSTR") {
      return {Verdict::kStop, "the server sent a kiss-o'-death, code " + code + " (access denied)"};
    }
    std::string why = "the server's clock is not synchronised (stratum 0";
    if (is_kiss_code(code)) why += ", code " + code;
    if (p->leap == kLeapUnsynchronised) why += ", leap indicator 3";
    return {Verdict::kRefused, why + ")"};
  }
  if (p->leap == kLeapUnsynchronised) {
    return {Verdict::kRefused, "the server's clock is not synchronised (leap indicator 3)"};
  }
  if (p->stratum > kLargestStratum) {
    return {Verdict::kRefused,
            "the server is at stratum " + std::to_string(p->stratum) + ", not synchronised to a reference"};
  }
  if (p->receive == 0 || p->transmit == 0) {
    return {Verdict::kRefused, "the reply carries no receive or transmit time"};
  }
  if (ntp_seconds_between(p->receive, p->transmit) < 0) {
    return {Verdict::kRefused, "the server's transmit time lies before its receive time"};
  }
  // The reference time is when the server's clock was last set or corrected: a moment after the
  // reply was sent is a broken clock. Zero means never, and is no such claim.
  if (p->reference != 0 && ntp_seconds_between(p->reference, p->transmit) < 0) {
    return {Verdict::kRefused, "the server's reference time lies after its transmit time"};
  }
  return {};
}

Resolution resolve_time_server(const TimeServer& server) {
  Resolution resolution;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(server.port);
  if (const int error = ::getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found); error != 0) {
    const std::string why = error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error);
    resolution.failure = "the name does not resolve (" + why + ")";
    return resolution;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ServerAddress address;
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    char text[NI_MAXHOST] = "";
    ::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    address.name = time_server_text(server);
    if (text != server.host) address.name += std::string(" (") + text + ")";
    address.key = std::string(text) + " " + port;
    resolution.addresses.push_back(std::move(address));
  }
  ::freeaddrinfo(found);
  if (resolution.addresses.empty()) resolution.failure = "the name gave no address";
  return resolution;
}

std::vector<ServerOutcome> ask_time_servers(ClockDevice& clock, NetworkClock& network,
                                            const std::vector<TimeServer>& servers, const ExchangeSettings& settings,
                                            const Resolver& resolve) {
  std::vector<Peer> peers;
  std::set<std::string> asked;
  for (const TimeServer& server : servers) {
    Resolution resolution = resolve(server);
    if (resolution.addresses.empty()) {
      Peer& peer = peers.emplace_back();
      peer.outcome.name = time_server_text(server);
      peer.outcome.refusal = resolution.failure;
      continue;
    }
    for (const ServerAddress& address : resolution.addresses) {
      if (!asked.insert(address.key).second) continue;
      Peer& peer = peers.emplace_back();
      peer.outcome.name = address.name;
      peer.outcome.refusal = peer.socket.connect(address);
      peer.asking = peer.outcome.refusal.empty();
    }
  }

  const double reply_wait = std::max(settings.reply_wait, settings.max_delay);
  const int exchanges = std::clamp(settings.exchanges, 1, kLargestBurst);
  double next_round = network.now();
  for (int round = 0; round < exchanges; ++round) {
    if (std::none_of(peers.begin(), peers.end(), [](const Peer& p) { return p.asking; })) break;
    network.sleep_until(next_round);
    const RoundReading reading = read_pc_clock(clock, network);
    double last_sent = network.now();
    for (Peer& peer : peers) {
      if (!peer.asking) continue;
      if (peer.nonce != 0) peer.earlier.push_back(peer.nonce);
      peer.nonce = request_nonce();
      const std::string request = ntp_client_request(peer.nonce);
      peer.sent_at = last_sent = network.now();
      ++peer.outcome.requests;
      if (!peer.socket.send(request)) {
        peer.socket_failure = socket_failure_text(errno);
        peer.asking = false;
        continue;
      }
      peer.awaiting = true;
    }
    collect_answers(peers, network, reading, settings, reply_wait);
    // No address hears from us twice within the interval, whatever a round took.
    next_round = std::max(last_sent + settings.interval, network.now());
  }

  std::vector<ServerOutcome> outcomes;
  for (Peer& peer : peers) {
    if (!peer.outcome.best) peer.outcome.refusal = refusal_of(peer, settings, reply_wait);
    outcomes.push_back(std::move(peer.outcome));
  }
  return outcomes;
}

}  // namespace tks
