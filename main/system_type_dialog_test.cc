#include "main/system_type_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keys.h"
#include "main/test_pc.h"

namespace tks {
namespace {

std::string row(TestPc& pc, int r) {
  std::string text = pc.screen.row_text(r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

SimNewOptions pc_with_rtc(bool rtc) {
  SimNewOptions o = sim_at(1998, 11, 5, 14, 5, 3.0);
  o.rtc_present = rtc;
  return o;
}

// Clock records as a measurement leaves them, to see whether the dialog reset them.
void measured(Session& s) {
  s.records.measurement_start = 211900000000.0;
  s.records.measurement_end = 211900864000.0;
  s.records.adjustment_factor = 172799.0;
  s.records.adjustment_anchor = 211900860000.0;
  s.records.accumulated_adjustment = 5.0;
  s.records.dos_ahead_of_rtc = 0.7;
  s.records.last_adjustment = 5.0;
  s.display_offset = 12.5;
  s.records.clock_mode = 0.0;
  s.records.history_enabled = true;
}

void expect_measured(const Session& s) {
  EXPECT_EQ(s.records.measurement_start, 211900000000.0);
  EXPECT_EQ(s.records.measurement_end, 211900864000.0);
  EXPECT_EQ(s.records.adjustment_factor, 172799.0);
  EXPECT_EQ(s.records.adjustment_anchor, 211900860000.0);
  EXPECT_EQ(s.records.accumulated_adjustment, 5.0);
  EXPECT_EQ(s.records.dos_ahead_of_rtc, 0.7);
  EXPECT_EQ(s.records.last_adjustment, 5.0);
}

struct Dialog {
  Dialog(SystemType type, bool rtc) : pc(pc_with_rtc(rtc)), s(*pc.session) {
    s.records.system_type = type;
    s.rtc_present = rtc;
    measured(s);
  }
  TestPc pc;
  Session& s;
};

TEST(PrintWrapped, BreaksAtTheLastBlankWithinTheWidth) {
  const struct {
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"one two three", 7, {"one two", "three"}},  // the blank right after a full line
      {"one two three", 6, {"one", "two", "three"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // no blank: cut at the width
      {"abc  de", 3, {"abc", " de"}},             // only one blank is dropped at a break
      {"abc", 3, {"abc"}},
      {"", 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    print_wrapped(*pc.session, c.text, c.width, 3, 5);
    for (size_t k = 0; k < c.lines.size(); ++k) {
      EXPECT_EQ(row(pc, 3 + static_cast<int>(k)), "    " + c.lines[k]) << k;
    }
    EXPECT_EQ(row(pc, 3 + static_cast<int>(c.lines.size())), "");
    if (c.lines.empty()) continue;
    EXPECT_EQ(pc.screen.cursor_row(), 3 + static_cast<int>(c.lines.size()));  // each line ended
    EXPECT_EQ(pc.screen.cursor_column(), 1);
  }
}

TEST(SystemTypeDialog, ExplainsBothTypesAndShowsThePresentOne) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    Dialog d(type, true);
    d.pc.screen.locate(11, 1);
    d.pc.screen.print("menu");
    d.pc.screen.locate(25, 1);
    d.pc.screen.print("left over");
    d.pc.keys.type("\r");
    system_type_dialog(d.s);

    EXPECT_EQ(row(d.pc, 11), "menu");
    EXPECT_EQ(row(d.pc, 12), "");
    EXPECT_EQ(row(d.pc, 13), " SYTEM TYPE 1: TICKSMITH uses the add-on battery clock as master and it never");
    EXPECT_EQ(row(d.pc, 14), " disturbs it by changing its time. The DOS clock (as well as RTC if present) is");
    EXPECT_EQ(row(d.pc, 15), " adjusted with offset proportional to the time elapsed since the first clock");
    EXPECT_EQ(row(d.pc, 16), " adjustment (F5).");
    EXPECT_EQ(row(d.pc, 17), "");
    EXPECT_EQ(row(d.pc, 18), " SYSTEM TYPE 2: TICKSMITH uses the RTC as master but adjusts both the RTC and");
    EXPECT_EQ(row(d.pc, 19), " the DOS clock by the amount proportional to the time elapsed since the");
    EXPECT_EQ(row(d.pc, 20), " previous automatic adjustment.");
    EXPECT_EQ(row(d.pc, 21), "");
    EXPECT_EQ(row(d.pc, 22), type == SystemType::kType1 ? " TICKSMITH is now configured as type 1"
                                                        : " TICKSMITH is now configured as type 2");
    EXPECT_EQ(row(d.pc, 23), " Press the number of desired configuration or <Enter> for no change.");
    EXPECT_EQ(row(d.pc, 24), "");
    EXPECT_EQ(row(d.pc, 25), "");
    // Enter keeps the type, and nothing is reset.
    EXPECT_EQ(d.s.records.system_type, type);
    expect_measured(d.s);
  }
}

TEST(SystemTypeDialog, TheSameTypeAgainEndsWithoutAsking) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    Dialog d(type, true);
    d.pc.keys.type(type == SystemType::kType1 ? "1" : "2");
    system_type_dialog(d.s);
    EXPECT_EQ(row(d.pc, 23), " Press the number of desired configuration or <Enter> for no change.");
    EXPECT_EQ(d.s.records.system_type, type);
    expect_measured(d.s);
  }
}

TEST(SystemTypeDialog, TypeTwoIsRefusedWithoutAnRtc) {
  // "2" on a type-1 system; Enter on a type-2 data file carried to a machine without an RTC.
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    SCOPED_TRACE(type == SystemType::kType1 ? "type 1" : "type 2");
    Dialog d(type, false);
    d.pc.keys.press(key::kEsc);
    d.pc.keys.type(type == SystemType::kType1 ? "x2" : "x\r");
    d.pc.keys.press(key::kEsc);  // any key ends the message
    system_type_dialog(d.s);

    EXPECT_EQ(row(d.pc, 12), "");
    EXPECT_EQ(row(d.pc, 13), "  No RTC detected. This clock system can only be configured as type 1.");
    EXPECT_EQ(row(d.pc, 14), "");
    EXPECT_EQ(row(d.pc, 15), "Press any key to continue...");
    for (int r = 16; r <= 25; ++r) EXPECT_EQ(row(d.pc, r), "") << r;
    EXPECT_TRUE(d.pc.keys.empty());
    EXPECT_EQ(d.s.records.system_type, type);
    expect_measured(d.s);
  }
}

TEST(SystemTypeDialog, TypeOneWithoutAnRtcNeedsNoRefusal) {
  Dialog d(SystemType::kType1, false);
  d.pc.keys.type("1");
  system_type_dialog(d.s);
  EXPECT_EQ(row(d.pc, 22), " TICKSMITH is now configured as type 1");
  EXPECT_EQ(d.s.records.system_type, SystemType::kType1);
  expect_measured(d.s);
}

TEST(SystemTypeDialog, AChangeOfTypeAsksFirstAndThenResetsTheClockRecords) {
  const struct {
    SystemType from;
    const char* keys;  // the choice, keys to be ignored, the answer
    bool changed;
  } cases[] = {
      {SystemType::kType2, "1\x1bxq1n", false}, {SystemType::kType2, "1N", false},
      {SystemType::kType2, "1\x1b\ry", true},   {SystemType::kType2, "1Y", true},
      {SystemType::kType1, "2y", true},         {SystemType::kType1, "2n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Dialog d(c.from, true);
    d.pc.keys.type(c.keys);
    system_type_dialog(d.s);

    EXPECT_EQ(row(d.pc, 12), "");
    EXPECT_EQ(row(d.pc, 13), " All clock related data will be reset while changing configuration.");
    EXPECT_EQ(row(d.pc, 14), "");
    EXPECT_EQ(row(d.pc, 15), " If you really want to do this, type <y>, otherwise type <n>.");
    for (int r = 16; r <= 25; ++r) EXPECT_EQ(row(d.pc, r), "") << r;
    EXPECT_TRUE(d.pc.keys.empty());
    if (!c.changed) {
      EXPECT_EQ(d.s.records.system_type, c.from);
      expect_measured(d.s);
      continue;
    }
    EXPECT_EQ(d.s.records.system_type, c.from == SystemType::kType1 ? SystemType::kType2 : SystemType::kType1);
    EXPECT_EQ(d.s.records.measurement_start, 0.0);
    EXPECT_EQ(d.s.records.measurement_end, 0.0);
    EXPECT_EQ(d.s.records.adjustment_factor, 1e300);
    EXPECT_EQ(d.s.records.adjustment_anchor, 0.0);
    EXPECT_EQ(d.s.records.accumulated_adjustment, 0.0);
    EXPECT_EQ(d.s.records.dos_ahead_of_rtc, 0.0);
    EXPECT_EQ(d.s.records.last_adjustment, 0.0);
    // The pending adjustment and the settings are no clock records.
    EXPECT_EQ(d.s.display_offset, 12.5);
    EXPECT_EQ(d.s.records.clock_mode, 0.0);
    EXPECT_TRUE(d.s.records.history_enabled);
  }
}

}  // namespace
}  // namespace tks
