#include "main/clock_keeping.h"

#include "main/local_clock_keeping.h"
#include "main/notices.h"
#include "main/universal_clock_keeping.h"

namespace tks {

std::unique_ptr<ClockKeeping> make_clock_keeping(ClockDevice* clock) {
  UniversalSystemClock* universal = clock != nullptr ? clock->universal_system_clock() : nullptr;
  return universal != nullptr ? make_universal_clock_keeping(*universal) : make_local_clock_keeping();
}

void follow_machine_zone(Session& s) { s.clock_keeping->follow_machine_zone(s); }

void tell_zone_notice(Session& s) {
  if (s.zone_notice.empty() || !(s.auto_mode || s.interactive_screen)) return;
  const std::string notice = std::move(s.zone_notice);
  s.zone_notice.clear();
  report_warning(s, notice);
}

}  // namespace tks
