#include "tools/acts_call.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace tks {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
// y2k: the service's clock starts so that the tenth line names 2000-01-01 00:00:03 UTC.
constexpr double kY2kFirstSecond = 946684800.0 - 6.0;
// The largest advance the line can show (999.9 ms).
constexpr double kLargestAdvance = 0.9999;
constexpr size_t kEndlessChunk = 12;

struct FaultName {
  const char* name;
  ActsFault fault;
};
constexpr std::array<FaultName, 12> kFaultNames = {{
    {"busy", ActsFault::kBusy},
    {"no-carrier", ActsFault::kNoCarrier},
    {"no-dialtone", ActsFault::kNoDialtone},
    {"no-answer", ActsFault::kNoAnswer},
    {"error", ActsFault::kError},
    {"silent", ActsFault::kSilent},
    {"garbage", ActsFault::kGarbage},
    {"endless", ActsFault::kEndless},
    {"hangup", ActsFault::kHangup},
    {"drop", ActsFault::kDrop},
    {"y2k", ActsFault::kY2k},
    {"lost-echo", ActsFault::kLostEcho},
}};

bool is_marker(char c) { return c == '*' || c == '#'; }

}  // namespace

std::optional<ActsFault> acts_fault_named(std::string_view name) {
  for (const FaultName& f : kFaultNames) {
    if (name == f.name) return f.fault;
  }
  return std::nullopt;
}

ActsCall::ActsCall(const ActsSettings& settings, LineOutput& line, double connected, Log log)
    : settings_(settings), line_(line), log_(std::move(log)), ends_at_(connected + kCallLength) {
  if (settings_.fault == ActsFault::kSilent || settings_.fault == ActsFault::kEndless) ends_at_ = kNever;
  double free = connected;
  if (settings_.fault != ActsFault::kSilent) free = line_.send(connected, acts_header(), settings_.line_delay);
  if (settings_.fault == ActsFault::kGarbage) free = line_.send(free, garbage(), settings_.line_delay);
  next_line_at_ = settings_.fault == ActsFault::kSilent ? kNever : free;
  // The first line names a whole second at least a second after the connection.
  second_at_ = std::ceil(connected + 1.0);
  const double offset = settings_.fault == ActsFault::kY2k ? kY2kFirstSecond - second_at_ : 0.0;
  label_ = utc_second_at(static_cast<long long>(second_at_ + offset));
}

void ActsCall::receive(char c, double now) { heard_.push_back({now + settings_.line_delay, c}); }

void ActsCall::marker_sent(double sent) {
  // The marker before this one did not come back in time: the run of echoes starts again.
  if (awaiting_echo_) echoes_in_row_ = 0;
  awaiting_echo_ = true;
  marker_sent_at_ = sent;
}

bool ActsCall::corrected() const { return echoes_in_row_ >= 3; }

double ActsCall::advance() const {
  if (!corrected()) return kDefaultAdvance;
  const double mean =
      std::accumulate(round_trips_.begin(), round_trips_.end(), 0.0) / static_cast<double>(round_trips_.size());
  return std::clamp(mean / 2.0, 0.0, kLargestAdvance);
}

double ActsCall::next_event() const {
  if (end_ != End::kNone) return kNever;
  double next = std::min(ends_at_, next_line_at_);
  if (!heard_.empty()) next = std::min(next, heard_.front().at);
  return next;
}

void ActsCall::run_until(double now) {
  while (end_ == End::kNone) {
    const double next = next_event();
    if (next > now) return;
    if (!heard_.empty() && heard_.front().at == next) {
      const Heard h = heard_.front();
      heard_.pop_front();
      hear(h);
    } else if (next_line_at_ == next) {
      if (settings_.fault == ActsFault::kEndless) {
        send_endless(next);
      } else {
        send_next_line(next);
      }
    } else {
      log_("the call has lasted 40 seconds");
      finish(End::kTimeUp, next);
    }
  }
}

void ActsCall::hear(const Heard& h) {
  if (h.c == '%') {
    log_("the caller ended the call");
    finish(End::kCallerDone, h.at);
    return;
  }
  if (!is_marker(h.c) || !awaiting_echo_ || settings_.fault == ActsFault::kLostEcho) return;
  awaiting_echo_ = false;
  ++echoes_in_row_;
  round_trips_.push_back(h.at - marker_sent_at_);
  if (round_trips_.size() > 3) round_trips_.pop_front();
}

void ActsCall::send_next_line(double now) {
  if (lines_sent_ == kLinesBeforeLineFault &&
      (settings_.fault == ActsFault::kHangup || settings_.fault == ActsFault::kDrop)) {
    log_(settings_.fault == ActsFault::kHangup ? "the line drops: NO CARRIER" : "the line vanishes");
    finish(settings_.fault == ActsFault::kHangup ? End::kHungUp : End::kLineLost, now);
    return;
  }
  const double advance = this->advance();
  const char marker = corrected() ? '#' : '*';
  std::string text = acts_time_code(label_, advance * 1000.0, settings_.forced);
  const double text_done = line_.free_at(now) + static_cast<double>(text.size()) * line_.character_time();
  // The marker must follow its text: a second whose marker would be due before is left out.
  while (second_at_ - advance < text_done) {
    next_second();
    text = acts_time_code(label_, advance * 1000.0, settings_.forced);
  }
  const double delay = settings_.line_delay;
  line_.send(now, text, delay);
  line_.send(second_at_ - advance, std::string(1, marker), delay, true);
  next_line_at_ = line_.send(second_at_ - advance, "\r\n", delay);
  ++lines_sent_;
  next_second();
}

void ActsCall::send_endless(double now) {
  std::uniform_int_distribution<int> printable(32, 126);
  std::string bytes;
  while (bytes.size() < kEndlessChunk) {
    const char c = static_cast<char>(printable(random_));
    if (!is_marker(c)) bytes += c;
  }
  next_line_at_ = line_.send(now, bytes, settings_.line_delay);
}

void ActsCall::next_second() {
  label_ = next_utc_second(label_, settings_.forced);
  second_at_ += 1.0;
}

// NULs and random bytes with no line end and no marker, then a line longer than any the caller
// keeps.
std::string ActsCall::garbage() {
  std::string bytes(100, '\0');
  std::uniform_int_distribution<int> byte(0, 255);
  while (bytes.size() < 400) {
    const char c = static_cast<char>(byte(random_));
    if (!is_marker(c) && c != '\r') bytes += c;
  }
  bytes += std::string(300, 'Z');
  return bytes + "\r\n";
}

void ActsCall::finish(End end, double at) {
  end_ = end;
  ended_at_ = at;
}

}  // namespace tks
