#include "main/start.h"

#include <gtest/gtest.h>

#include "main/test_pc.h"

namespace tks {
namespace {

TEST(Start, OnlyASingleAStartsAutoMode) {
  for (const char* tail : {"A", "a", "  a  ", " A"}) EXPECT_TRUE(is_auto_mode_tail(tail)) << tail;
  for (const char* tail : {"", "Auto", "A X", "-A", "AA"}) EXPECT_FALSE(is_auto_mode_tail(tail)) << tail;
}

TEST(Start, FilePathsComeFromTheTksDirectory) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  struct Case {
    const char* tks;
    const char* data_file;
  } cases[] = {{"/opt/tks", "/opt/tks/tksdata.dat"},
               {" /opt/tks/ ", "/opt/tks/tksdata.dat"},
               {"   ", "tksdata.dat"},
               {nullptr, "tksdata.dat"}};
  for (const Case& c : cases) {
    set_file_paths(s, c.tks);
    EXPECT_EQ(s.data_file_path, c.data_file);
    EXPECT_EQ(s.history_file_path, s.tks_directory + "history.tks");
    EXPECT_EQ(s.doc_file_path, s.tks_directory + "tks550.txt");
  }
}

TEST(Start, ColourSchemeGivesTheColourPairOrFallsBack) {
  struct Case {
    double scheme;
    int foreground, background;
    double stored;
  } cases[] = {
      {1001, 10, 1, 1001}, {1407, 14, 7, 1407}, {1234, 12, 4, 1234}, {707, 10, 1, 707},
      {5, 0, 5, 5},        {0, 10, 1, 0},       {9999, 10, 1, 1001}, {-1001, 10, 1, 1001},
      {1e30, 10, 1, 1001}, {1001.4, 10, 1, 1001.4},
  };
  for (const Case& c : cases) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.colour_scheme = c.scheme;
    apply_colour_scheme(s);
    EXPECT_EQ(s.text_foreground, c.foreground) << c.scheme;
    EXPECT_EQ(s.text_background, c.background) << c.scheme;
    EXPECT_EQ(s.colour_scheme, c.stored) << c.scheme;
  }
}

TEST(Start, FirstStartCreatesTheDataFileAndTakesTheStoredCorrection) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  ASSERT_EQ(prepare_session(s), 0);
  EXPECT_TRUE(s.rtc_present);
  EXPECT_EQ(s.system_type, 2.0);
  EXPECT_EQ(read_whole_file(s.data_file_path).size(), 512u);

  DataFileImage image = DataFileImage::read(s.data_file_path);
  image.set_float(record::kTimeServiceCorrection, 2.5);
  image.write(s.data_file_path);
  ASSERT_EQ(prepare_session(s), 0);
  EXPECT_EQ(s.display_offset, 2.5);
}

TEST(Start, AMissingDirectoryEndsTheRunWithThePathMessage) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  set_file_paths(s, (pc.directory + "/nowhere").c_str());
  EXPECT_EQ(prepare_session(s), 1);
  EXPECT_EQ(pc.screen.row_text(1).substr(0, 42), "The data file name or path is not correct.");
  EXPECT_EQ(pc.screen.row_text(2).substr(0, 74),
            "You have to modify the command line or tks variable and restart TICKSMITH.");
}

}  // namespace
}  // namespace tks
