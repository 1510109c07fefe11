#include <gtest/gtest.h>

#include "main/date_calculator.h"
#include "main/test_pc.h"

namespace tks {
namespace {

// What read_line keeps of a typed line: the blanks around it go.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TEST(DaysBetweenDates, GivesTheDateAfterTheDaysOrTheDaysBetweenTwoDates) {
  struct Case {
    const char* first;
    const char* second;
    const char* result;
  } cases[] = {
      {"2000 2 29", "1", "Second date is:  2000  3  1"},
      {"1900 2 29", "0", "Second date is:  1900  3  1"},  // 1900 is no leap year
      {"2000 2 31", "0", "Second date is:  2000  3  2"},
      {"1998 11 1", "30", "Second date is:  1998  12  1"},
      {"2000 1 1", "-1", "Second date is:  1999  12  31"},
      {"1999 1 1", "1999-12-31", "Second date is:  2004  6  22"},  // the number stops at the "-"
      {"2000 1 1", "soon", "Second date is:  2000  1  1"},
      {"  1998   11 1 ", "2.5", "Second date is:  1998  11  3"},  // halves to even
      {"1998 1 1", "1999 1 1", "Difference in days is: 365"},
      {"2000 1 1", "1998 1 1", "Difference in days is: -730"},
      {"1900 1 1", "2000 1 1", "Difference in days is: 36,524"},
      {"1999 12 31 extra", "2000 1 1 and more", "Difference in days is: 1"},
      {"-4713 11 24", "2000 1 1", "Difference in days is: 2,451,545"},
      // Any 16-bit year, across the year -4800 and out to both ends.
      {"-5000 1 1", "2000 1 1", "Difference in days is: 2,556,697"},
      {"-4800 3 1", "-1", "Second date is: -4800  2  29"},
      {"-4799 1 1", "-1", "Second date is: -4800  12  31"},
      {"-32768 1 1", "32767 12 31", "Difference in days is: 23,936,531"},
      {"-32768 1 1", "23936531", "Second date is:  32767  12  31"},
      {"32767 12 31", "-23936531", "Second date is: -32768  1  1"},
      {"-32768.5 1 1", "0", "Second date is: -32768  1  1"},  // halves to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    pc.keys.type(std::string(c.first) + "\r" + c.second + "\rx");
    days_between_dates(s);
    EXPECT_TRUE(pc.keys.empty());
    std::string typed = "Enter the first date (YYYY MM DD): " + std::string(c.first);
    typed.erase(typed.find_last_not_of(' ') + 1);
    EXPECT_EQ(trimmed_row(pc, 12), typed);
    EXPECT_EQ(trimmed_row(pc, 15), c.result);
    EXPECT_EQ(trimmed_row(pc, 16), "Press any key to continue...");
    EXPECT_EQ(s.calculator.first_date_entry, trimmed(c.first));
    EXPECT_EQ(s.calculator.second_entry, c.second);
  }
}

TEST(DaysBetweenDates, RefusesAMalformedFirstDateAndAsksAfresh) {
  for (const char* entry : {"1999 13 1", "1999 0 1", "1999 1 32", "1999 12", "1999", "32768 1 1", "-32769 1 1",
                            "1E10 1 1", "32767.5 1 1"}) {
    SCOPED_TRACE(entry);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    const double before = pc.true_time();
    // The refusal, then Enter alone at the fresh prompt leaves the calculator without a result.
    pc.keys.type(std::string(entry) + "\r\r");
    days_between_dates(s);
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_NEAR(pc.true_time() - before, 1.0, 0.01);  // the message stood for a second
    EXPECT_EQ(s.calculator.first_date_entry, "");
    EXPECT_EQ(trimmed_row(pc, 12), "Enter the first date (YYYY MM DD):");
    EXPECT_EQ(trimmed_row(pc, 13), "");
  }
}

TEST(DaysBetweenDates, RefusesASecondEntryThatIsMalformedOrOutOfReach) {
  struct Case {
    const char* first;
    const char* second;
  } cases[] = {
      {"1999 1 1", "2 3"},         {"1999 1 1", "1999 13 1"},   {"1999 1 1", "1999 1 0"},
      {"1999 1 1", "40000 1 1"},   {"2000 1 1", "2147483648"},  // no 32-bit number of days
      {"2000 1 1", "-2147483649"}, {"2000 1 1", "2147483647"},  // a number of days, but no year a date can hold
      {"32767 12 31", "1"},                                     // no year a date can hold, at either end
      {"-32768 1 1", "-1"},        {"-32768 1 1", "32768 1 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    const double before = pc.true_time();
    pc.keys.type(std::string(c.first) + "\r" + c.second + "\r\r");
    days_between_dates(s);
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_NEAR(pc.true_time() - before, 1.0, 0.01);
    EXPECT_EQ(s.calculator.first_date_entry, c.first);  // the first date stays
    EXPECT_EQ(s.calculator.second_entry, "");
    EXPECT_EQ(trimmed_row(pc, 12), "Enter the first date (YYYY MM DD): " + std::string(c.first));
    // The prompt, the entry and the message were wiped before the fresh prompt.
    EXPECT_EQ(trimmed_row(pc, 14), "Enter the second date (YYYY MM DD) or number of days:");
    EXPECT_EQ(trimmed_row(pc, 15), "");
    EXPECT_EQ(trimmed_row(pc, 16), "");
  }
}

TEST(DaysBetweenDates, OffersBothEntriesAgainAndEnterAloneRepeatsTheCalculation) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  pc.keys.type("2000 1 1\r30\rx");
  days_between_dates(s);

  pc.keys.type("\r\rx");
  days_between_dates(s);
  EXPECT_EQ(trimmed_row(pc, 12), "The first date is: 2000 1 1");
  EXPECT_EQ(trimmed_row(pc, 13), "Type new date or press Enter alone for no change:");
  EXPECT_EQ(trimmed_row(pc, 14), "The second date or number of days is: 30");
  EXPECT_EQ(trimmed_row(pc, 15), "Type new entry or press Enter alone for no change:");
  EXPECT_EQ(trimmed_row(pc, 16), "Second date is:  2000  1  31");

  // A new second entry only; the first date is kept.
  pc.keys.type("\r2000 3 1\rx");
  days_between_dates(s);
  EXPECT_EQ(trimmed_row(pc, 16), "Difference in days is: 60");
  EXPECT_EQ(s.calculator.second_entry, "2000 3 1");
}

TEST(DaysBetweenDates, ARefusedOfferedEntryIsWipedAndAskedForAfresh) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  pc.keys.type("2000 1 1\r30\rx");
  days_between_dates(s);

  // Offered again, replaced by a wrong entry: rows 15 (prompt and entry) and 16 (the message) are
  // wiped, and the fresh prompt takes row 14 again; Enter alone there leaves.
  pc.keys.type("\r1 2\r\r");
  days_between_dates(s);
  EXPECT_TRUE(pc.keys.empty());
  EXPECT_EQ(trimmed_row(pc, 12), "The first date is: 2000 1 1");
  EXPECT_EQ(trimmed_row(pc, 14), "Enter the second date (YYYY MM DD) or number of days:");
  EXPECT_EQ(trimmed_row(pc, 15), "");
  EXPECT_EQ(trimmed_row(pc, 16), "");
  EXPECT_EQ(s.calculator.second_entry, "");
  EXPECT_EQ(s.calculator.first_date_entry, "2000 1 1");
}

}  // namespace
}  // namespace tks
