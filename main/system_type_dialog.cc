// The Setup dialog that chooses the system clock type.
//
// Type 1 takes an add-on battery clock as master and never changes it; type 2 takes the RTC as
// master and corrects it, so it needs an RTC. The two types keep the measurement records in
// different time scales (battery readings against corrected-clock readings), so the records of
// one mean nothing to the other: a change of type resets them all and the measurement has to be
// started again with F5.
#include "main/system_type_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "main/dialog.h"

namespace tks {
namespace {

constexpr std::string_view kTypeOneText =
    "SYTEM TYPE 1: TICKSMITH uses the add-on battery clock as master and "
    "it never disturbs it by changing its time. The DOS clock (as well as RTC if "
    "present) is adjusted with offset proportional to the time elapsed "
    "since the first clock adjustment (F5).";
constexpr std::string_view kTypeTwoText =
    "SYSTEM TYPE 2: TICKSMITH uses the RTC as master but adjusts both the RTC "
    "and the DOS clock by the amount proportional to the time elapsed "
    "since the previous automatic adjustment.";

// Waits for one of the given keys; every other key, Esc included, is ignored.
KeyCode wait_for_one_of(Session& s, std::string_view accepted) {
  for (;;) {
    const KeyCode code = s.console.wait_key();
    if (code > 0 && code < 256 && accepted.find(static_cast<char>(code)) != std::string_view::npos) return code;
  }
}

// The type the user asks for: 1, 2, or with Enter the present one.
SystemType ask_new_type(Session& s) {
  Screen& screen = s.screen();
  clear_dialog_area(s);
  print_wrapped(s, kTypeOneText, 78, 13, 2);
  print_wrapped(s, kTypeTwoText, 78, 18, 2);
  screen.print_line("");
  screen.print_line(" TICKSMITH is now configured as type" + plain_number_text(system_type_number(s.records)) + " ");
  screen.print_line(" Press the number of desired configuration or <Enter> for no change.");
  switch (wait_for_one_of(s, "12\r")) {
    case '1': return SystemType::kType1;
    case '2': return SystemType::kType2;
    default: return s.records.system_type;
  }
}

void refuse_without_rtc(Session& s) {
  Screen& screen = s.screen();
  clear_dialog_area(s);
  screen.locate(13, 3);
  screen.print_line("No RTC detected. This clock system can only be configured as type 1.");
  screen.print_line("");
  s.console.wait_for_any_key();
}

bool confirm_reset(Session& s) {
  Screen& screen = s.screen();
  clear_dialog_area(s);
  screen.locate(13, 1);
  screen.print_line(" All clock related data will be reset while changing configuration.");
  screen.print_line("");
  screen.print_line(" If you really want to do this, type <y>, otherwise type <n>.");
  const KeyCode answer = wait_for_one_of(s, "yYnN");
  return answer == 'y' || answer == 'Y';
}

// Back to "no measurement": the next automatic adjustments apply practically nothing until F5
// starts a measurement in the new type's terms. display_offset, the time mode and the settings
// stay as they are.
void reset_clock_records(Session& s, SystemType new_type) {
  s.records.measurement_start = 0.0;
  s.records.measurement_end = 0.0;
  s.records.adjustment_factor = kNoMeasurementFactor;
  s.records.adjustment_anchor = 0.0;
  s.records.accumulated_adjustment = 0.0;
  s.records.dos_ahead_of_rtc = 0.0;
  s.records.last_adjustment = 0.0;
  s.records.system_type = new_type;
}

}  // namespace

void print_wrapped(Session& s, std::string_view text, int width, int row, int column) {
  const size_t w = static_cast<size_t>(std::max(width, 1));
  const size_t n = text.size();
  std::vector<std::string_view> lines;
  // pos and d count from 1, as the characters of the text are numbered.
  size_t pos = 1;
  while (pos <= n) {
    size_t next = pos + w;  // where the text goes on when no blank is found
    size_t length = w;
    for (size_t d = pos + w; d >= pos; --d) {
      // The break falls on the last blank within reach (or the end of the text); the blank itself
      // is dropped.
      if (d > n || text[d - 1] == ' ') {
        length = d - pos;
        next = d + 1;
        break;
      }
    }
    lines.push_back(text.substr(pos - 1, length));
    pos = next;
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    s.screen().locate(row + static_cast<int>(k), column);
    s.screen().print_line(lines[k]);
  }
}

void system_type_dialog(Session& s) {
  const SystemType new_type = ask_new_type(s);
  if (new_type == SystemType::kType2 && !s.rtc_present) {
    refuse_without_rtc(s);
    return;
  }
  if (new_type == s.records.system_type) return;
  if (confirm_reset(s)) reset_clock_records(s, new_type);
}

}  // namespace tks
