#include "report/history_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "main/history_log.h"

namespace tks {
namespace {

// Every line the writer can produce reads back as what was written.
TEST(HistoryReader, ReadsBackWhatTheLogWriterWrites) {
  struct Case {
    ClockFields t;
    double amount, factor;
    const char* label;
  } cases[] = {
      {{1998, 11, 5, 14, 5, 3, 0}, 1.25, 86400.7, "F2"},
      {{1999, 1, 1, 0, 0, 5, 0}, -0.5, -86400.5, "F4"},
      {{2000, 2, 29, 23, 59, 50, 0}, 0.001, 1e300, "Auto"},
      {{2001, 12, 31, 12, 0, 0, 0}, 12345678, 1e15, "F5"},
      {{2099, 12, 31, 1, 2, 3, 0}, -3600, -43478.26, "Auto Mode"},
      {{1980, 1, 1, 9, 9, 9, 0}, 2.1e-289, 123456789012345678.0, "Travel"},
      {{2024, 6, 30, 18, 30, 0, 0}, -1.2345678e-7, 172799, "Longitude"},
  };
  for (const Case& c : cases) {
    std::string line = history_line(c.t, c.amount, c.factor, c.label);
    line.resize(line.size() - 2);  // CR LF
    HistoryEntry e;
    ASSERT_EQ(parse_history_line(line, e), "") << line;
    EXPECT_EQ(e.time, c.t) << line;
    EXPECT_EQ(e.clock_value, day_number_of(c.t.year, c.t.month, c.t.day) * 86400.0 + c.t.hour * 3600.0 +
                                 c.t.minute * 60.0 + c.t.second);
    // The amount is written as a 32-bit float with 7 digits, the factor floored with 15.
    const double written = static_cast<float>(c.amount);
    EXPECT_NEAR(e.amount, written, std::fabs(written) * 1e-6) << line;
    EXPECT_NEAR(e.factor, std::floor(c.factor), std::fabs(c.factor) * 1e-14) << line;
    EXPECT_EQ(e.label, c.label);
  }
}

TEST(HistoryReader, LabelsSayWhatKindOfChangeALineIs) {
  EXPECT_EQ(label_kind("Auto"), LabelKind::kAutomatic);
  EXPECT_EQ(label_kind("F4"), LabelKind::kByHand);
  EXPECT_EQ(label_kind("F8"), LabelKind::kMeasurement);
  EXPECT_EQ(label_kind("Auto Mode"), LabelKind::kTimeShift);
  EXPECT_EQ(label_kind("auto"), LabelKind::kUnknown);
}

TEST(HistoryReader, DamagedLinesSayWhy) {
  const std::string good_start = " 1998- 11- 5   14: 5: 3     ";
  struct Case {
    std::string line;
    const char* reason;
  } cases[] = {
      {" 1998- 11- 5   14: 5", "no time of day after the date"},  // cut short
      {"garbage", "no date at its start"},
      {" 1998- 2- 30   14: 5: 3      1             1            F2", "the date is not a day of 1980 to 2099"},
      {" 2100- 1- 1   14: 5: 3      1             1            F2", "the date is not a day of 1980 to 2099"},
      {" 19980- 1- 1   14: 5: 3      1             1            F2", "no date at its start"},
      {" 1998- 11- 5   24: 0: 0      1             1            F2", "the time is not a time of day"},
      {good_start + " 1.2.3        1            F2", "the amount is not a number"},
      {good_start + " 1D+05        1            F2", "the amount is not a number"},  // the factor's letter
      {good_start + " 1            1E+300       F2", "the factor is not a number"},
      {good_start + " 1            86400", "no label"},
      {good_start + " 1            86400        F9", "a label no TICKSMITH program writes"},
      {good_start + " 1            86400        <F2>&", "a label no TICKSMITH program writes"},
      {good_start + " 1            86400        F2" + std::string(200, ' ') + "x", "too long for a history line"},
  };
  for (const Case& c : cases) {
    HistoryEntry e;
    EXPECT_EQ(parse_history_line(c.line, e), c.reason) << c.line;
  }
}

TEST(HistoryReader, CountsEveryLineAndKeepsTheUnreadableAside) {
  HistoryLog log;
  log.files.push_back({kHistoryFileName, true, 0, ""});
  const std::string text =
      " 1998- 11- 5   14: 5: 3      1.25          86400         F2\r\n"
      "\x1b[2J\x01 damaged\r\n"
      "\r\n"
      " 1998- 11- 6   14: 5: 3      0             86400         Auto";  // no line end: still a line
  parse_history_text(kHistoryFileName, text, log);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].line_number, 1);
  EXPECT_EQ(log.entries[1].line_number, 4);
  EXPECT_EQ(log.entries[1].label, "Auto");
  ASSERT_EQ(log.unreadable.size(), 2u);
  EXPECT_EQ(log.unreadable[0].line_number, 2);
  // A line shown in the report cannot send the terminal escape sequences.
  EXPECT_EQ(log.unreadable[0].text, "?[2J? damaged");
  EXPECT_EQ(log.unreadable[1].reason, "an empty line");
  EXPECT_EQ(log.files[0].lines, 4);
}

class HistoryDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "tksreport_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const char* name, const std::string& text) { std::ofstream(dir_ + name, std::ios::binary) << text; }
  std::string dir_;
};

TEST_F(HistoryDirectory, ReadsTheOldLogBeforeTheCurrentOne) {
  write(kOldHistoryFileName, " 1998- 11- 5   14: 5: 3      1.25          86400         F5\r\n");
  write(kHistoryFileName, " 1998- 11- 6   14: 5: 3     -1             86400         Auto\r\n");
  const HistoryLog log = read_history(dir_);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].file, kOldHistoryFileName);
  EXPECT_EQ(log.entries[0].label, "F5");
  EXPECT_EQ(log.entries[1].file, kHistoryFileName);
  EXPECT_EQ(log.entries[1].amount, -1.0);
}

TEST_F(HistoryDirectory, MissingFilesAreNotedAndOddOnesNamed) {
  // A FIFO in the log's place would hang a reader that waits for a writer; a directory is no log.
  ASSERT_EQ(::mkfifo((dir_ + kHistoryFileName).c_str(), 0600), 0);
  const HistoryLog log = read_history(dir_);
  ASSERT_EQ(log.files.size(), 2u);
  EXPECT_FALSE(log.files[0].present);
  EXPECT_TRUE(log.files[1].present);
  EXPECT_NE(log.files[1].problem.find(kHistoryFileName), std::string::npos) << log.files[1].problem;
  EXPECT_TRUE(log.entries.empty());
}

// Two years and more of the hourly timer in each file (2 MiB apiece), with damage scattered
// through them and a mebibyte of binary junk on one line: every good line is read and
// summed, the damaged ones are counted, and only the first few are listed.
TEST_F(HistoryDirectory, LogsOfAnySizeAreReadWhole) {
  const std::string junk(1 << 20, '\x01');
  for (const char* name : {kOldHistoryFileName, kHistoryFileName}) {
    const bool old = std::string(name) == kOldHistoryFileName;
    std::ofstream out(dir_ + name, std::ios::binary);
    const std::streamoff size = (2 << 20) + (old ? static_cast<std::streamoff>(junk.size()) : 0);
    for (int i = 0; out.tellp() < size; ++i) {
      if (old && i == 4) out << junk << "\r\n";
      if (i % 1000 == 999) {
        out << "damaged " << i << "\r\n";
      } else {
        out << history_line({2001, 1, 1, 12, 0, 0, 0}, 0.25, 86400.0, "Auto");
      }
    }
  }
  const HistoryLog log = read_history(dir_);
  int lines = 0;
  for (const HistoryFileSummary& f : log.files) {
    EXPECT_TRUE(f.present);
    EXPECT_EQ(f.problem, "") << f.name;
    EXPECT_GT(f.lines, 30000) << f.name;
    lines += f.lines;
  }
  double sum = 0.0;
  for (const HistoryEntry& e : log.entries) sum += e.amount;
  // Every thousandth line is damaged, and the junk is one more.
  const int damaged = (log.files[0].lines - 1) / 1000 + log.files[1].lines / 1000 + 1;
  EXPECT_EQ(log.unreadable_count, damaged);
  EXPECT_EQ(static_cast<int>(log.entries.size()), lines - damaged);
  EXPECT_EQ(sum, 0.25 * static_cast<double>(log.entries.size()));
  ASSERT_EQ(log.unreadable.size(), kListedUnreadableLines);
  EXPECT_EQ(log.unreadable[0].line_number, 5);
  EXPECT_EQ(log.unreadable[0].reason, "too long for a history line");
  EXPECT_EQ(log.unreadable[0].text, std::string(60, '?') + "...");
  EXPECT_EQ(log.unreadable[1].file, kOldHistoryFileName);
  EXPECT_EQ(log.unreadable[1].line_number, 1001);
  EXPECT_EQ(log.unreadable[1].text, "damaged 999");
}

}  // namespace
}  // namespace tks
