// The keyboard, polled without waiting. Key codes: the character code (code page 437) of an
// ordinary key, 300 + scan code for an extended key (common/keys.h).
#pragma once

#include <cstdint>

namespace tks {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Takes one waiting key; false (code untouched) when none is waiting.
  virtual bool poll_key(int16_t& code) = 0;
  // Blocks until a key is waiting or the given time has passed, whichever comes first (infinity:
  // until a key). This is how every key-polling loop waits without spinning.
  virtual void wait_for_key(double max_seconds) = 0;
};

}  // namespace tks

namespace tks {

// The keyboard of a run without a terminal (Auto mode): no key ever arrives.
class NoKeyboard : public Keyboard {
 public:
  bool poll_key(int16_t&) override { return false; }
  void wait_for_key(double) override {}
};

}  // namespace tks
