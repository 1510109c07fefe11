#include "main/start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "common/program_info.h"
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
    // Where the installed files are looked for: the directory this very program runs from.
    ASSERT_FALSE(s.program_directory.empty());
    EXPECT_EQ(s.program_directory.back(), '/');
    EXPECT_TRUE(std::filesystem::equivalent(s.program_directory + "main_tests", "/proc/self/exe"));
  }
}

TEST(Start, ColourSchemeGivesTheColourPairOrFallsBack) {
  struct Case {
    double scheme;
    int foreground, background;
    double stored;
  } cases[] = {
      {1001, 10, 1, 1001}, {1407, 14, 7, 1407}, {1234, 12, 4, 1234},  {707, 10, 1, 707},   {5, 0, 5, 5},
      {0, 10, 1, 0},       {9999, 10, 1, 1001}, {-1001, 10, 1, 1001}, {1e30, 10, 1, 1001}, {1001.4, 10, 1, 1001.4},
  };
  for (const Case& c : cases) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.colour_scheme = c.scheme;
    apply_colour_scheme(s);
    EXPECT_EQ(s.text_foreground, c.foreground) << c.scheme;
    EXPECT_EQ(s.text_background, c.background) << c.scheme;
    EXPECT_EQ(s.records.colour_scheme, c.stored) << c.scheme;
  }
}

TEST(Start, FirstStartCreatesTheDataFileAndTakesTheStoredCorrection) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  ASSERT_EQ(prepare_session(s), 0);
  EXPECT_TRUE(s.rtc_present);
  EXPECT_EQ(s.records.system_type, SystemType::kType2);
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

// The environment of a real run, on the simulated PC: TKS the (empty) data directory, the PC's
// state elsewhere. Restored afterwards.
class RunEnvironment {
 public:
  RunEnvironment(const std::string& tks, const std::string& sim) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
    }
    ::setenv("TKS", tks.c_str(), 1);
    ::setenv("TKS_CLOCK", "sim", 1);
    ::setenv("TKS_SIM", sim.c_str(), 1);
    ::unsetenv("TKS_LOCK_FD");
    ::unsetenv("TKS_LOCK_WAIT");
  }
  ~RunEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"TKS", "TKS_CLOCK", "TKS_SIM", "TKS_LOCK_FD", "TKS_LOCK_WAIT"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The command tail decides what is asked of the terminal check and the interactive entry, and
// whether the run may touch the data directory at all.
TEST(Start, HelpVersionRefusalAndTheTerminalCheckComeBeforeAnythingIsTouched) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  const std::string tks = pc.directory + "/tks";
  std::filesystem::create_directory(tks);
  RunEnvironment environment(tks, pc.state_path);
  struct Case {
    const char* tail;
    bool terminal_usable;
    int status;
    const char* first_line;  // of standard output; nullptr: not checked
    bool check_asked, entry_started, directory_used;
  } cases[] = {
      {"--help", false, 0, "usage: ticksmith        the interactive program on an 80x25 terminal", false, false, false},
      {"-h", true, 0, "usage: ticksmith        the interactive program on an 80x25 terminal", false, false, false},
      {" --version ", false, 0, "ticksmith 5.50, November 1998", false, false, false},
      // A word beginning with "--" refuses the command line: neither mode starts, whatever the
      // terminal, and nothing goes to standard output.
      {"--hlep", true, 2, "", false, false, false},
      {"A --dry-run", true, 2, "", false, false, false},
      {"--help A", true, 2, "", false, false, false},
      // An interactive run on an unusable terminal ends before the lock and the data file.
      {"", false, 1, "", true, false, false},
      {"-A", false, 1, "", true, false, false},
      // With a usable one it goes on as before.
      {"", true, 7, nullptr, true, true, true},
      // Auto mode needs no terminal.
      {"A", false, 0, nullptr, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.tail + "] terminal " + (c.terminal_usable ? "usable" : "unusable"));
    std::filesystem::remove_all(tks);
    std::filesystem::create_directory(tks);
    // Whatever the umask: a directory others may write is refused by a run as root.
    std::filesystem::permissions(tks, std::filesystem::perms(0755));
    bool check_asked = false;
    bool entry_started = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_ticksmith(
        c.tail,
        [&](Session&) {
          entry_started = true;
          return 7;
        },
        [&]() -> std::string {
          check_asked = true;
          return c.terminal_usable ? "" : "the terminal (TERM=dumb) cannot move the cursor";
        });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    if (c.first_line != nullptr) {
      EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line);
    }
    EXPECT_EQ(check_asked, c.check_asked);
    EXPECT_EQ(entry_started, c.entry_started);
    EXPECT_EQ(!std::filesystem::is_empty(tks), c.directory_used);
    if (c.check_asked && !c.terminal_usable) {
      EXPECT_EQ(err, "ticksmith: the terminal (TERM=dumb) cannot move the cursor\n");
    }
    if (c.status == kExitUsage) {
      // The wording is program_info's; here: in ticksmith's name, with its synopsis.
      EXPECT_EQ(err.rfind("ticksmith: ", 0), 0u) << err;
      EXPECT_NE(err.find("\nusage: ticksmith        the interactive program"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace tks
