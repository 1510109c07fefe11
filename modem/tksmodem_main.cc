// tksmodem, the time-service accessory. The modem call is not built yet: say so and leave the
// data file untouched.
#include <cstdio>

int main() {
  std::puts("TKSMODEM: the time-service call is not available in this build yet.");
  return 0;
}
