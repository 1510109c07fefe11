// Any datagram from the network as the reply to a request: the first eight bytes are the transmit
// timestamp that was sent, the rest the datagram. A reply taken as usable must be a synchronised
// server's answer to exactly that request, and its times must give a finite moment.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ntp/ntp_packet.h"
#include "ntp/sntp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  tks::NtpTimestamp sent = 0;
  std::memcpy(&sent, data, 8);
  const std::string_view datagram(reinterpret_cast<const char*>(data + 8), size - 8);
  const tks::ReplyCheck check = tks::check_ntp_reply(datagram, sent);
  if (check.verdict != tks::ReplyCheck::Verdict::kUsable) {
    if (check.reason.empty()) __builtin_trap();
    return 0;
  }
  const std::optional<tks::NtpPacket> p = tks::decode_ntp_packet(datagram);
  if (!p || p->origin != sent || p->mode != tks::ntp_mode::kServer || p->stratum < 1 || p->stratum > 15 ||
      p->leap == 3 || (p->version != 3 && p->version != 4)) {
    __builtin_trap();
  }
  const double hold = tks::ntp_seconds_between(p->receive, p->transmit);
  // A moment of the window from 1980-01-01 (day 2444240), 2^32 s long.
  const tks::ClockValue v = tks::universal_clock_value(p->receive);
  const double window_start = 2444240.0 * 86400;
  if (!std::isfinite(v) || v < window_start || v >= window_start + 4294967296.0 || !(hold >= 0)) __builtin_trap();
  return 0;
}
