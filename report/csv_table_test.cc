#include "report/csv_table.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

HistoryEntry line(const char* label, ClockFields t, double amount, double factor, int number) {
  HistoryEntry e;
  e.label = label;
  e.kind = label_kind(label);
  e.time = t;
  e.clock_value = day_number_of(t.year, t.month, t.day) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second;
  e.amount = amount;
  e.factor = factor;
  e.file = kHistoryFileName;
  e.line_number = number;
  return e;
}

TEST(CsvTable, OneRowPerLineWithTheSeries) {
  const std::vector<HistoryEntry> h{line("Auto", {1998, 11, 5, 3, 0, 4, 0}, -0.25, 1e300, 1),
                                    line("F5", {1998, 11, 6, 3, 0, 5, 0}, 2.5, -43479, 2),
                                    line("Auto Mode", {1998, 11, 7, 3, 0, 6, 0}, 3600, -43479, 3)};
  const std::string csv = csv_table(h, correction_series(h, SystemType::kType2, -43478.26));
  EXPECT_EQ(csv,
            "date,time,label,amount_s,factor,correction_s,predicted_s,file,line,error_before_s,predicted_error_s\r\n"
            "1998-11-05,03:00:04,Auto,-0.25,1e+300,-0.250,,history.tks,1,0.250,\r\n"
            "1998-11-06,03:00:05,F5,2.5,-43479,2.250,2.250,history.tks,2,-2.500,1.987\r\n"
            "1998-11-07,03:00:06,Auto Mode,3600,-43479,2.250,0.263,history.tks,3,,\r\n");
}

}  // namespace
}  // namespace tks
