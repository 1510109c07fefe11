#include "tools/acts_line.h"

#include <algorithm>
#include <limits>

namespace tks {

void LineOutput::set_speed(int bits_per_second) { characters_per_second_ = std::max(1, bits_per_second) / 10.0; }

double LineOutput::send(double at, std::string_view bytes, double delay, bool marker) {
  double t = std::max(at, last_sent_ + character_time());
  for (const char c : bytes) {
    queue_.push_back({t, t + delay, c, marker, delay});
    last_sent_ = t;
    t += character_time();
  }
  return t;
}

double LineOutput::free_at(double now) const {
  if (queue_.empty()) return std::max(now, last_sent_ + character_time());
  return last_sent_ + character_time();
}

double LineOutput::next_arrival() const {
  return queue_.empty() ? std::numeric_limits<double>::infinity() : queue_.front().arrives;
}

std::string LineOutput::take_arrived(double up_to, double taken_at) {
  std::string bytes;
  while (!queue_.empty() && queue_.front().arrives <= up_to) {
    const Character& c = queue_.front();
    if (c.marker) {
      marker_taken_ = true;
      marker_sent_at_ = std::max(taken_at, c.arrives) - c.delay;
    }
    bytes += c.c;
    queue_.pop_front();
  }
  return bytes;
}

void LineOutput::clear(double now) {
  while (!queue_.empty() && queue_.back().sent > now) queue_.pop_back();
  last_sent_ = queue_.empty() ? -1e300 : queue_.back().sent;
}

}  // namespace tks
