// A keyboard that types a prepared sequence of keys: the test double for everything that reads
// keys. When the script runs out, waiting for a key is an error (the test would hang otherwise).
#pragma once

#include <deque>
#include <stdexcept>
#include <string_view>

#include "common/keyboard.h"

namespace tks {

class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::string_view typed) { type(typed); }

  // Ordinary characters; "\r" is Enter.
  void type(std::string_view typed) {
    for (const char c : typed) keys_.push_back(static_cast<uint8_t>(c));
  }
  void press(int16_t code) { keys_.push_back(code); }
  bool empty() const { return keys_.empty(); }

  bool poll_key(int16_t& code) override {
    if (keys_.empty()) return false;
    code = keys_.front();
    keys_.pop_front();
    return true;
  }
  void wait_for_key(double) override {
    if (keys_.empty()) throw std::runtime_error("the test's keyboard script has run out");
  }

 private:
  std::deque<int16_t> keys_;
};

}  // namespace tks
