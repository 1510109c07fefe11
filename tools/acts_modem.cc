#include "tools/acts_modem.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace tks {
namespace {

constexpr double kAnswerDelay = 0.05;  // from a command's carriage return to its answer
constexpr double kResetDelay = 0.2;    // the same after a reset (Z)

// How long each dial fault takes to show, as on a real line: a busy signal, ringing that nobody
// answers, a carrier that never comes.
double fault_delay(ActsFault fault) {
  switch (fault) {
    case ActsFault::kBusy: return 2.0;
    case ActsFault::kNoCarrier: return 3.0;
    case ActsFault::kNoDialtone: return 1.0;
    case ActsFault::kNoAnswer: return 4.0;
    default: return kConnectDelay;
  }
}

const char* fault_word(ActsFault fault) {
  switch (fault) {
    case ActsFault::kBusy: return "BUSY";
    case ActsFault::kNoCarrier: return "NO CARRIER";
    case ActsFault::kNoDialtone: return "NO DIALTONE";
    case ActsFault::kNoAnswer: return "NO ANSWER";
    default: return "";
  }
}

}  // namespace

ActsModem::ActsModem(ActsSettings settings, Log log) : settings_(settings), log_(std::move(log)) {}

void ActsModem::caller_arrived(double now) {
  line_.clear(now);
  reader_.clear();
  dialling_.reset();
  call_.reset();
}

void ActsModem::caller_left(double now) {
  if (call_) {
    // What the caller wrote before it hung up (its "%") still reaches the service.
    call_->run_until(now + settings_.line_delay);
    end_call(now);
  }
  dialling_.reset();
  line_.clear(now);
}

void ActsModem::receive(std::string_view bytes, double now, int bits_per_second) {
  if (!call_ && !dialling_) {
    bits_per_second_ = bits_per_second;
    line_.set_speed(bits_per_second);
  }
  for (const char c : bytes) {
    if (call_) {
      call_->receive(c, now);
    } else if (!dialling_) {
      command_character(c, now);
    } else {
      // A Hayes modem stops dialling at any character it receives, and says NO CARRIER.
      log_("dialling ended by a character from the caller (NO CARRIER)");
      dialling_.reset();
      answer(now + kAnswerDelay, "NO CARRIER");
    }
  }
}

void ActsModem::command_character(char c, double now) {
  line_.send(now, std::string_view(&c, 1));  // the echo
  if (!reader_.add(c)) return;
  const std::optional<ModemCommand> command = parse_modem_command(reader_.line());
  if (!command) return;
  std::string text;
  for (const char t : reader_.line()) text += static_cast<char>(std::toupper(static_cast<unsigned char>(t)));
  log_("command " + text);
  if (settings_.fault == ActsFault::kError || command->kind == ModemCommand::Kind::kError) {
    answer(now + kAnswerDelay, "ERROR");
  } else if (command->kind == ModemCommand::Kind::kOk) {
    answer(now + (command->reset ? kResetDelay : kAnswerDelay), "OK");
  } else {
    dialling_ = DialResult{now + fault_delay(settings_.fault), fault_word(settings_.fault)};
  }
}

void ActsModem::answer(double at, std::string_view word) { line_.send(at, "\r\n" + std::string(word) + "\r\n"); }

void ActsModem::dial_result(const DialResult& result) {
  if (!result.word.empty()) {
    answer(result.at, result.word);
    return;
  }
  if (bits_per_second_ < kSlowestServiceSpeed) {
    log_("no call at " + std::to_string(bits_per_second_) + " bit/s: the time code needs " +
         std::to_string(kSlowestServiceSpeed) + " bit/s or more (NO CARRIER)");
    answer(result.at, "NO CARRIER");
    return;
  }
  answer(result.at, "CONNECT " + std::to_string(bits_per_second_));
  call_ = std::make_unique<ActsCall>(settings_, line_, line_.free_at(result.at), log_);
}

void ActsModem::end_call(double at) {
  const ActsCall::End end = call_->end();
  call_.reset();
  ++calls_ended_;
  // The line is gone: what was still to be sent never comes.
  line_.clear(at);
  if (end == ActsCall::End::kLineLost) {
    line_lost_ = true;
    return;
  }
  // The modem notices that the far end has gone a line delay later.
  answer(at + settings_.line_delay, "NO CARRIER");
}

std::string ActsModem::run_until(double now) {
  std::string arrived;
  for (;;) {
    const double dial_at = dialling_ ? dialling_->at : std::numeric_limits<double>::infinity();
    const double call_at = call_ ? call_->next_event() : std::numeric_limits<double>::infinity();
    const double arrival_at = line_.next_arrival();
    const double next = std::min({dial_at, call_at, arrival_at});
    if (next > now) break;
    if (arrival_at == next) {
      arrived += line_.take_arrived(next, now);
      if (line_.marker_taken()) {
        if (call_) call_->marker_sent(line_.marker_sent_at());
        line_.forget_marker();
      }
    } else if (dial_at == next) {
      const DialResult result = *dialling_;
      dialling_.reset();
      dial_result(result);
    } else {
      call_->run_until(next);
      if (call_->end() != ActsCall::End::kNone) end_call(call_->ended_at());
    }
  }
  return arrived;
}

double ActsModem::next_event() const {
  double next = line_.next_arrival();
  if (dialling_) next = std::min(next, dialling_->at);
  if (call_) next = std::min(next, call_->next_event());
  return next;
}

bool ActsModem::take_line_lost() {
  const bool lost = line_lost_;
  line_lost_ = false;
  return lost;
}

}  // namespace tks
