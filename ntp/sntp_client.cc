#include "ntp/sntp_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "modem/time_code.h"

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

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// What the well-known kiss codes ask of a client.
std::string kiss_meaning(const std::string& code) {
  if (code == "DENY" || code == "RSTR") return " (access denied: ask another server)";
  if (code == "RATE") return " (asked too often: wait before asking again)";
  return "";
}

// A fresh random transmit timestamp for each request; never 0, which a server would not echo.
NtpTimestamp request_nonce() {
  static std::random_device device;
  NtpTimestamp nonce = 0;
  while (nonce == 0) nonce = NtpTimestamp{device()} << 32 | device();
  return nonce;
}

// A connected UDP socket: the kernel then passes on only datagrams from the server's address and
// port, and reports a closed port (an ICMP "port unreachable") as ECONNREFUSED.
class ServerSocket {
 public:
  ~ServerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Empty when connected, else why not. `address` is the numeric address connected to.
  std::string connect(const TimeServer& server, std::string& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server.port);
    if (const int error = ::getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found); error != 0) {
      const std::string why = error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error);
      return "the name does not resolve (" + why + ")";
    }
    std::string failure = "the name gave no address";
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        failure = std::string("no socket (") + std::strerror(errno) + ")";
        continue;
      }
      if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        failure = std::string("the address cannot be reached (") + std::strerror(errno) + ")";
        ::close(fd);
        continue;
      }
      char text[NI_MAXHOST] = "";
      ::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
      address = text;
      fd_ = fd;
      break;
    }
    ::freeaddrinfo(found);
    return fd_ >= 0 ? "" : failure;
  }

  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Waits until `deadline` (monotonic seconds) for a datagram. Nothing on time-out; errno set
  // and nothing when the socket reports an error.
  std::optional<std::string> receive(double deadline, int& error) {
    error = 0;
    for (;;) {
      const double left = deadline - monotonic_seconds();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        if (ready < 0) error = errno;
        if (ready < 0 || monotonic_seconds() >= deadline) return std::nullopt;
        continue;
      }
      std::string buffer(kDatagramBuffer, '\0');
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        error = errno;
        return std::nullopt;
      }
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

ReplyCheck check_ntp_reply(std::string_view datagram, NtpTimestamp sent_transmit) {
  using Verdict = ReplyCheck::Verdict;
  const std::optional<NtpPacket> p = decode_ntp_packet(datagram);
  if (!p) {
    return {Verdict::kNotAnAnswer,
            "a reply of " + std::to_string(datagram.size()) + " bytes, too short for an NTP packet"};
  }
  if (p->origin != sent_transmit) {
    return {Verdict::kNotAnAnswer, "a reply whose origin timestamp is not the one sent"};
  }
  if (p->version != kNtpVersion && p->version != 3) {
    return {Verdict::kRefused, "the reply is of NTP version " + std::to_string(p->version) + ", not 3 or 4"};
  }
  if (p->mode != ntp_mode::kServer) {
    return {Verdict::kRefused, "the reply is in mode " + std::to_string(p->mode) + ", not a server's (4)"};
  }
  // A kiss-o'-death comes with stratum 0, and usually with leap indicator 3 as well: its code is
  // the news, so it is looked at first.
  if (p->stratum == 0) {
    const std::string code = kiss_code(p->reference_id);
    return {Verdict::kRefused, "the server sent a kiss-o'-death, code " + code + kiss_meaning(code)};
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
  return {};
}

ServerOutcome ask_time_server(ClockDevice& clock, const TimeServer& server, const ExchangeSettings& settings) {
  ServerOutcome outcome;
  outcome.name = time_server_text(server);
  ServerSocket socket;
  std::string address;
  if (const std::string failure = socket.connect(server, address); !failure.empty()) {
    outcome.refusal = failure;
    return outcome;
  }
  if (address != server.host) outcome.name += " (" + address + ")";

  const double reply_wait = std::max(settings.reply_wait, settings.max_delay);
  std::string passed_over;  // the last datagram that was not this exchange's answer
  std::string socket_failure;
  std::optional<double> smallest_over_bound;
  for (int exchange = 0; exchange < settings.exchanges; ++exchange) {
    if (exchange > 0) std::this_thread::sleep_for(std::chrono::duration<double>(settings.spacing));
    const NtpTimestamp nonce = request_nonce();
    const std::string request = ntp_client_request(nonce);
    // The tick, and with it the reading t1, began between the last two looks at the tick count.
    double look_before_last = 0;
    double last_look = monotonic_seconds();
    const ComparableReading t1 = read_for_comparison(clock, [&] {
      look_before_last = last_look;
      last_look = monotonic_seconds();
    });
    const double read_at = (look_before_last + last_look) / 2;
    const double reading_spread = (last_look - look_before_last) / 2;
    const double sent_at = monotonic_seconds();
    if (!socket.send(request)) {
      socket_failure = socket_failure_text(errno);
      continue;
    }
    const double deadline = sent_at + reply_wait;
    for (;;) {
      int error = 0;
      const std::optional<std::string> datagram = socket.receive(deadline, error);
      const double arrived_at = monotonic_seconds();
      if (!datagram) {
        if (error != 0) socket_failure = socket_failure_text(error);
        break;
      }
      const ReplyCheck check = check_ntp_reply(*datagram, nonce);
      if (check.verdict == ReplyCheck::Verdict::kNotAnAnswer) {
        passed_over = check.reason;
        continue;
      }
      if (check.verdict == ReplyCheck::Verdict::kRefused) {
        // The server's own word that its time is not to be used (or that it will not serve us):
        // what it said before is not trusted either, and it is not asked again.
        outcome.best.reset();
        outcome.refusal = check.reason;
        return outcome;
      }
      const NtpPacket reply = *decode_ntp_packet(*datagram);
      const double round_trip = arrived_at - sent_at;
      const double hold = ntp_seconds_between(reply.receive, reply.transmit);
      const double delay = round_trip - hold;
      if (delay < 0) {
        passed_over = "a reply whose server hold (" + seconds_text(hold) + ") is longer than its round trip (" +
                      seconds_text(round_trip) + ")";
        break;
      }
      ++outcome.answers;
      if (delay > settings.max_delay) {
        smallest_over_bound = std::min(delay, smallest_over_bound.value_or(delay));
        break;
      }
      TimeSample sample;
      sample.delay = delay;
      sample.reading_spread = reading_spread;
      sample.universal = universal_clock_value(reply.receive, t1.value) + hold / 2;
      // The PC's clock at the middle of the round trip: t1 was true at read_at.
      sample.reading = {t1.value + (sent_at + round_trip / 2 - read_at), t1.universal};
      sample.stratum = reply.stratum;
      if (!outcome.best || error_bound(sample) < error_bound(*outcome.best)) outcome.best = sample;
      break;
    }
  }
  if (outcome.best) return outcome;
  if (smallest_over_bound) {
    outcome.refusal = "the smallest round-trip delay, " + seconds_text(*smallest_over_bound) + ", is more than the " +
                      seconds_text(settings.max_delay) + " allowed";
  } else if (!passed_over.empty()) {
    outcome.refusal = "no usable answer: " + passed_over;
  } else if (!socket_failure.empty()) {
    outcome.refusal = "no answer: " + socket_failure;
  } else {
    outcome.refusal = "no answer within " + seconds_text(reply_wait) + " to any of " +
                      std::to_string(settings.exchanges) + " requests";
  }
  return outcome;
}

}  // namespace tks
