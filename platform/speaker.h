// The PC speaker.
#pragma once

namespace tks {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds a tone of the given frequency for the given time, returning when it has ended.
  virtual void tone(int hertz, int milliseconds) = 0;
};

}  // namespace tks
