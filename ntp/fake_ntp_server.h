// Test support: a small NTP server on 127.0.0.1 inside the test, on a thread of its own, whose
// answers the test writes: good ones from the host's clock (read, never set), late ones, and every
// kind of bad one a careful client has to refuse; and a network clock that skips the client's
// waits between rounds, so that a burst of requests 2 s apart runs in a moment.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ntp/ntp_packet.h"
#include "ntp/sntp_client.h"
#include "ntp/time_server.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_platform.h"

namespace tks {

// Universal time now by the host's clock, as an NTP timestamp, plus `offset` seconds.
inline NtpTimestamp host_ntp_time(double offset = 0) {
  return ntp_timestamp_of(static_cast<double>(kDayNumberUnixEpoch) * kSecondsPerDay + host_seconds_now() + offset);
}

// The host's steady clock, but a wait between rounds passes at once and is added to what the
// clock shows: round trips are timed for real, the intervals between requests as the client
// means them. Its reading may be taken from the server's thread.
class SkippingNetworkClock : public NetworkClock {
 public:
  double now() override { return steady_network_clock().now() + skipped_.load(); }
  void sleep_until(double when) override {
    const double wait = when - now();
    if (wait > 0) skipped_.store(skipped_.load() + wait);
  }

 private:
  std::atomic<double> skipped_{0};
};

struct FakeReply {
  std::string bytes;
  double send_after = 0;  // seconds the datagram spends "on the way" before it is sent
};

class FakeNtpServer {
 public:
  // The answers to the request numbered `index` (from 0) that arrived at `received`; none: silence.
  using Answer = std::function<std::vector<FakeReply>(const NtpPacket& request, int index, NtpTimestamp received)>;

  // `clock` times the requests' arrivals (arrivals()); the client's clock when given.
  explicit FakeNtpServer(Answer answer, NetworkClock* clock = nullptr)
      : answer_(std::move(answer)), clock_(clock != nullptr ? clock : &steady_network_clock()) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      throw std::runtime_error("the fake NTP server has no socket");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeNtpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  FakeNtpServer(const FakeNtpServer&) = delete;
  FakeNtpServer& operator=(const FakeNtpServer&) = delete;

  TimeServer address() const { return {"127.0.0.1", port_}; }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
  }
  // When each request arrived, by the clock given.
  std::vector<double> arrivals() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return arrivals_;
  }

  // A server's answer to the request: its receive and transmit time `t`, stratum 2 from GPS.
  static NtpPacket reply_to(const NtpPacket& request, NtpTimestamp t) {
    NtpPacket p;
    p.version = kNtpVersion;
    p.mode = ntp_mode::kServer;
    p.stratum = 2;
    p.poll = request.poll;
    p.precision = -20;
    p.reference_id = 0x47505300;  // "GPS"
    p.reference = t - (NtpTimestamp{16} << 32);
    p.origin = request.transmit;
    p.receive = t;
    p.transmit = t;
    return p;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const NtpTimestamp received = host_ntp_time();
      const double arrived = clock_->now();
      std::string buffer(2048, '\0');
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) continue;
      buffer.resize(static_cast<size_t>(n));
      int index = 0;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        index = static_cast<int>(requests_.size());
        requests_.push_back(buffer);
        arrivals_.push_back(arrived);
      }
      const std::optional<NtpPacket> request = decode_ntp_packet(buffer);
      if (!request) continue;
      for (const FakeReply& reply : answer_(*request, index, received)) {
        if (reply.send_after > 0) std::this_thread::sleep_for(std::chrono::duration<double>(reply.send_after));
        ::sendto(fd_, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  Answer answer_;
  NetworkClock* clock_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<double> arrivals_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
inline int closed_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("no free UDP port on 127.0.0.1");
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A simulated PC in memory whose true time is the host's (and `true_shift` seconds), in time zone
// `zone` (hours), its DOS clock `dos_offset` seconds ahead of true local standard time.
inline std::unique_ptr<SimClock> host_time_pc(double zone, double dos_offset, double true_shift = 0) {
  SimNewOptions o;
  o.time_flow = SimTimeFlow::kReal;
  o.zone_hours = zone;
  o.dos_offset = dos_offset;
  const double now = host_seconds_now();
  o.at_local = now + true_shift + zone * 3600;
  return std::make_unique<SimClock>(make_sim_state(o, now));
}

}  // namespace tks
