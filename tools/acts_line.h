// The line from the modem to the caller, as a schedule: every character has the moment it is put
// on the line and the moment it reaches the caller. A serial line carries one character at a
// time, so a character never starts before the one ahead of it has gone out, at the rate the
// line's speed allows (ten bits a character: a start bit, eight data bits, a stop bit).
//
// Times are seconds of one clock, whichever the owner uses (true time in the simulator).
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace tks {

class LineOutput {
 public:
  explicit LineOutput(int bits_per_second = 1200) { set_speed(bits_per_second); }

  void set_speed(int bits_per_second);
  double characters_per_second() const { return characters_per_second_; }
  // How long one character takes on the line.
  double character_time() const { return 1.0 / characters_per_second_; }

  // Puts the bytes on the line one after another, the first at `at` or as soon as the line is
  // free after it; each reaches the caller `delay` seconds after it was put on the line. A marker
  // (the time service's on-time marker) is remembered when it is taken. Returns when the line is
  // free again.
  double send(double at, std::string_view bytes, double delay = 0.0, bool marker = false);

  // When the last character queued has gone out (or `now` when nothing is queued).
  double free_at(double now) const;
  // When the next character reaches the caller; infinity when nothing is queued.
  double next_arrival() const;
  bool empty() const { return queue_.empty(); }

  // The characters that have reached the caller by `up_to`, in order, handed over at `taken_at`
  // (up_to or later: an owner that comes late delivers late).
  std::string take_arrived(double up_to, double taken_at);
  // True once a marker has been taken; the moment it was handed over, minus its delay, is when it
  // went on the line as far as the far end can tell.
  bool marker_taken() const { return marker_taken_; }
  double marker_sent_at() const { return marker_sent_at_; }
  void forget_marker() { marker_taken_ = false; }

  // Drops what has not been put on the line by `now` (the line went dead); what is on its way
  // still arrives.
  void clear(double now);

 private:
  struct Character {
    double sent;     // put on the line
    double arrives;  // at the caller
    char c;
    bool marker;
    double delay;
  };
  std::deque<Character> queue_;
  double characters_per_second_ = 120.0;
  double last_sent_ = -1e300;  // when the newest queued character went on the line
  bool marker_taken_ = false;
  double marker_sent_at_ = 0.0;
};

}  // namespace tks
