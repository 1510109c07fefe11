// One server asked for its time a few times over UDP, as a simple network time client does.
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
// (when all of it was spent one way), and the reading by at most half the poll, so of several
// exchanges the one with the smallest such bound is kept; on a network, the smallest delay.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/calendar.h"
#include "ntp/ntp_packet.h"
#include "ntp/time_server.h"
#include "platform/clock_device.h"
#include "platform/utc_correction.h"

namespace tks {

struct ExchangeSettings {
  int exchanges = 4;
  double spacing = 0.25;    // seconds from one exchange's end to the next one's start
  double max_delay = 1.0;   // the largest round-trip delay a result may come from
  double reply_wait = 1.0;  // how long an exchange waits for its reply (never less than max_delay)
};

// What a received datagram is to the exchange that waits for it.
struct ReplyCheck {
  enum class Verdict {
    kUsable,
    kNotAnAnswer,  // not the reply to this request (too short, another origin): waited past
    kRefused,      // the server's own answer, and it says its time cannot be used
  };
  Verdict verdict = Verdict::kUsable;
  std::string reason;
};
ReplyCheck check_ntp_reply(std::string_view datagram, NtpTimestamp sent_transmit);

struct TimeSample {
  double delay = 0;           // seconds
  double reading_spread = 0;  // the PC's reading is true within this many seconds either way
  ClockValue universal = 0;   // the server's Universal time at the middle of the exchange
  ComparableReading reading;  // the PC's clock at that moment
  int stratum = 0;
};

struct ServerOutcome {
  std::string name;                // the server as named, with the address a name resolved to
  std::optional<TimeSample> best;  // the exchange of the smallest error bound, its delay within the bound
  std::string refusal;             // why there is none
  int answers = 0;                 // usable replies
};

// At most this wrong: half the delay and the spread of the reading.
inline double error_bound(const TimeSample& s) { return s.delay / 2 + s.reading_spread; }

ServerOutcome ask_time_server(ClockDevice& clock, const TimeServer& server, const ExchangeSettings& settings);

}  // namespace tks
