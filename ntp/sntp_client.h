// Time servers asked for their time over UDP, as a simple network time client does: every address
// a server's name resolves to, a short burst of requests each, all addresses in parallel.
//
// Each exchange reads the PC's clock at the start of a timer tick (T1), sends a request at once,
// and takes the reply's arrival (T4) from the host's monotonic clock, since the network works in
// real time whatever the PC's clock does; the moment T1 was true is known on that clock to within
// the poll that saw the tick begin. The server stamps its receive (T2) and transmit (T3) times.
// Then
//
//   delay = (T4 - T1) - (T3 - T2)        the time the request and its reply spent on the way
//
// and the server's time at the middle of its hold, (T2 + T3) / 2, belongs to the PC's clock at
// the middle of the round trip, (T1 + T4) / 2. That pairing is wrong by at most half the delay
// (when all of it was spent one way), the server's clock by at most its root distance (its own
// account of how far it may be from the primary reference), and the reading by at most half the
// poll. Of the exchanges with one address the one with the smallest such bound is kept.
//
// Public servers limit how often a client may ask: at most one request every 2 s to an address,
// four at most in a run, and a kiss-o'-death RATE or DENY ends the exchanges with that address.
// The requests of one round go to every address at once, after one reading of the PC's clock, so
// a run lasts the burst (about 6 s) however many addresses are asked.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/calendar.h"
#include "ntp/ntp_packet.h"
#include "ntp/time_server.h"
#include "platform/clock_device.h"
#include "platform/utc_correction.h"

namespace tks {

// The host's monotonic clock that round trips are timed on, and the waits between rounds. A test
// gives one that skips its waits, so that a burst 2 s apart does not take 6 s of a unit test.
class NetworkClock {
 public:
  virtual ~NetworkClock() = default;
  virtual double now() = 0;  // seconds
  // Called only while no reply is awaited.
  virtual void sleep_until(double when) = 0;
};

// The steady clock of the host, and real sleeps.
NetworkClock& steady_network_clock();

// The most requests a run sends to one address.
constexpr int kLargestBurst = 4;

struct ExchangeSettings {
  int exchanges = kLargestBurst;  // requests to each address
  double interval = 2.0;          // seconds at least from one request to an address to the next
  double max_delay = 1.0;         // the largest round-trip delay a result may come from
  double max_distance = 3.0;      // the largest root distance a result may have
  double reply_wait = 1.0;        // how long an exchange waits for its reply (never less than max_delay)
};

// What a received datagram is to the exchange that waits for it.
struct ReplyCheck {
  enum class Verdict {
    kUsable,
    kNotAnAnswer,  // not the reply to this request (too short, late, another origin): waited past
    kStop,         // a kiss-o'-death that asks the client to stop: no more requests, earlier answers stand
    kRefused,      // the server's own answer, and it says its time cannot be used
  };
  Verdict verdict = Verdict::kUsable;
  std::string reason;
};
// `earlier` are the transmit timestamps of the requests sent to the same address before.
ReplyCheck check_ntp_reply(std::string_view datagram, NtpTimestamp sent_transmit,
                           const std::vector<NtpTimestamp>& earlier = {});

struct TimeSample {
  double delay = 0;           // seconds
  double root_distance = 0;   // the server's: half its root delay and its root dispersion
  double reading_spread = 0;  // the PC's reading is true within this many seconds either way
  ClockValue universal = 0;   // the server's Universal time at the middle of the exchange
  ComparableReading reading;  // the PC's clock at that moment
  int stratum = 0;
};

// The root distance of RFC 5905: how far the PC's clock and the primary reference may be apart
// by this exchange, half the round trip and the server's root distance.
inline double sample_distance(const TimeSample& s) { return s.delay / 2 + s.root_distance; }
// At most this wrong: the root distance and the spread of the reading.
inline double error_bound(const TimeSample& s) { return sample_distance(s) + s.reading_spread; }

// The outcome of the exchanges with one address.
struct ServerOutcome {
  std::string name;                // the server as named, with the address a name resolved to
  std::optional<TimeSample> best;  // the exchange of the smallest error bound within the bounds
  std::string refusal;             // why there is none
  std::string stopped;             // the kiss-o'-death that ended the exchanges early, if one did
  int requests = 0;                // requests sent
  int answers = 0;                 // usable replies
};

// One address of a named server.
struct ServerAddress {
  std::string name;  // as ServerOutcome::name
  std::string key;   // the numeric address and port: one address named twice is asked once
  sockaddr_storage address{};
  socklen_t length = 0;
};

struct Resolution {
  std::vector<ServerAddress> addresses;
  std::string failure;  // when there are none
};
using Resolver = std::function<Resolution(const TimeServer&)>;

// Every address the server's name resolves to (a numeric address: itself), for UDP.
Resolution resolve_time_server(const TimeServer& server);

// Asks every address of every server, and says for each what came of it, in the order named.
std::vector<ServerOutcome> ask_time_servers(ClockDevice& clock, NetworkClock& network,
                                            const std::vector<TimeServer>& servers, const ExchangeSettings& settings,
                                            const Resolver& resolve = resolve_time_server);

}  // namespace tks
