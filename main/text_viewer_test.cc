#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>

#include "common/file_io.h"
#include "main/adjustment.h"
#include "main/history_log.h"
#include "main/installed_files.h"
#include "main/setup_dialogs.h"
#include "main/test_pc.h"
#include "main/text_viewer.h"

namespace tks {
namespace {

std::string row(const Screen& screen, int r) {
  const std::string text = screen.row_text(r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The screen as the user saw it when pressing a key: first and last text rows, the separator
// and the status row.
struct Page {
  std::string first, last, separator, status;
};

// A keyboard that remembers the screen each time a key is taken, so a test can follow the pages.
class PagingKeyboard : public Keyboard {
 public:
  PagingKeyboard(const Screen& screen, std::vector<KeyCode> keys) : screen_(screen), keys_(keys.begin(), keys.end()) {}
  bool poll_key(int16_t& code) override {
    if (keys_.empty()) return false;
    pages.push_back({row(screen_, 1), row(screen_, 23), screen_.row_text(24), row(screen_, 25)});
    code = keys_.front();
    keys_.pop_front();
    return true;
  }
  void wait_for_key(double) override {
    if (keys_.empty()) throw std::runtime_error("the test's keyboard script has run out");
  }
  std::vector<Page> pages;

 private:
  const Screen& screen_;
  std::deque<KeyCode> keys_;
};

// Views the file with the given keys and Esc, and returns what each key saw.
std::vector<Page> view(TestPc& pc, const std::string& path, std::vector<KeyCode> keys) {
  keys.push_back(key::kEsc);
  PagingKeyboard keyboard(pc.screen, keys);
  pc.console.attach(keyboard, nullptr);
  view_text_file(*pc.session, path);
  pc.console.attach(pc.keys, nullptr);
  EXPECT_EQ(keyboard.pages.size(), keys.size()) << "the viewer left before its Esc";
  return keyboard.pages;
}

std::string numbered_lines(const std::string& prefix, int count, const char* line_end = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + line_end;
  return text;
}

std::string status_row(int screen_number) {
  return "Use <PageUp>, <PageDown>, <Up>, <Down> to scroll, <Esc> to exit.      Screen " +
         std::to_string(screen_number);
}

TEST(TextViewer, PagesThroughA50LineFile) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.doc_file_path, numbered_lines("line ", 50));
  const auto pages = view(pc, s.doc_file_path, {key::kPgDn, key::kPgDn, key::kPgDn, key::kUp, key::kDown, 'x'});
  EXPECT_EQ(s.viewer.line_count, 66);
  EXPECT_EQ(s.viewer.lines.size(), 67u);
  struct Expected {
    const char* first;
    const char* last;  // row 23
    int screen;
  } expected[] = {
      {"line 0", "line 22", 1}, {"line 22", "line 44", 2}, {"line 44", "", 3},  // lines 50 to 66 empty
      {"line 44", "", 3},       {"line 43", "", 3},        {"line 44", "", 3},
      {"line 44", "", 3},  // another key changes nothing
  };
  ASSERT_EQ(pages.size(), std::size(expected));
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].first, expected[i].first);
    EXPECT_EQ(pages[i].last, expected[i].last);
    EXPECT_EQ(pages[i].separator, std::string(80, '\xCD'));
    EXPECT_EQ(pages[i].status, status_row(expected[i].screen));
  }
  // Esc leaves a clear screen and nothing drawn.
  EXPECT_EQ(s.viewer.previous_top, -1);
  EXPECT_EQ(row(pc.screen, 1), "");
  EXPECT_EQ(row(pc.screen, 25), "");
}

TEST(TextViewer, TheScreenNumberCountsPagesByTheLineBelowTheLastShown) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.doc_file_path, numbered_lines("line ", 100));
  std::vector<KeyCode> downs(45, key::kDown);
  const auto pages = view(pc, s.doc_file_path, downs);
  // 1 for tops 0 to 20, 2 for tops 21 to 42, 3 from 43.
  for (int top = 0; top <= 45; ++top) {
    SCOPED_TRACE(top);
    EXPECT_EQ(pages[static_cast<size_t>(top)].first, "line " + std::to_string(top));
    EXPECT_EQ(pages[static_cast<size_t>(top)].status, status_row(top <= 20 ? 1 : top <= 42 ? 2 : 3));
  }
}

TEST(TextViewer, AShortFileIsOnePageThatNoKeyMoves) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.doc_file_path, numbered_lines("line ", 5));
  const auto pages = view(pc, s.doc_file_path, {key::kPgUp, key::kPgDn, key::kUp, key::kDown});
  for (const Page& page : pages) {
    EXPECT_EQ(page.first, "line 0");
    EXPECT_EQ(page.status, status_row(1));
  }
  EXPECT_EQ(s.viewer.line_count, 22);
}

TEST(TextViewer, AnEmptyFileShowsOneEmptyPage) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.doc_file_path, "");
  const auto pages = view(pc, s.doc_file_path, {key::kPgDn});
  EXPECT_EQ(s.viewer.line_count, 0);
  EXPECT_EQ(pages[1].first, "");
  EXPECT_EQ(pages[1].status, status_row(1));
}

TEST(TextViewer, TheHistoryOpensOnItsLastPageWithoutItsLineEnds) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.history_file_path, numbered_lines("entry ", 30, "\r\n"));
  const auto pages = view(pc, s.history_file_path, {key::kPgUp});
  EXPECT_EQ(pages[0].first, "entry 22");
  EXPECT_EQ(pages[0].status, status_row(2));
  EXPECT_EQ(pages[1].first, "entry 0");
  // The CR of each line end is gone, not shown as a glyph.
  EXPECT_EQ(pc.screen.cell(1, 8).ch, ' ');
}

TEST(TextViewer, TheHelpTextOpensWhereItWasLeftUntilTheHistoryIsViewed) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.doc_file_path, numbered_lines("line ", 50));
  replace_file_atomically(s.history_file_path, numbered_lines("entry ", 3));
  view(pc, s.doc_file_path, {key::kPgDn, key::kDown});

  // Not read again: the store still holds the old text, at the page it was left on.
  replace_file_atomically(s.doc_file_path, numbered_lines("new ", 50));
  EXPECT_EQ(view(pc, s.doc_file_path, {})[0].first, "line 23");

  // The history is read every time (it grows between views) ...
  EXPECT_EQ(view(pc, s.history_file_path, {})[0].first, "entry 0");
  append_to_text_file(s.history_file_path, "entry 3\r\n");
  EXPECT_EQ(view(pc, s.history_file_path, {key::kDown})[1].first, "entry 0");
  EXPECT_EQ(s.viewer.lines[3], "entry 3");
  // ... and pushes the help text out of the store, so it is read afresh from its first line.
  EXPECT_EQ(view(pc, s.doc_file_path, {})[0].first, "new 0");
}

TEST(TextViewer, AMissingFileIsExplainedAndTheStoreEmptied) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.doc_file_path, numbered_lines("line ", 50));
  view(pc, s.doc_file_path, {});
  pc.keys.type("x");
  view_text_file(s, s.history_file_path);  // recording on, but no clock change made yet
  EXPECT_TRUE(pc.keys.empty());
  EXPECT_EQ(row(pc.screen, 1), "Reading text file...");
  EXPECT_EQ(row(pc.screen, 2), "TICKSMITH could not fine one of the auxiliary files!");
  EXPECT_EQ(row(pc.screen, 3), "");
  EXPECT_EQ(row(pc.screen, 4), "Either the documentation file " + s.doc_file_path + " is missing,");
  const std::string history_line =
      "or the history recording is on but no entry was made yet in the " + s.history_file_path + " file,";
  EXPECT_EQ(row(pc.screen, 5) + row(pc.screen, 6), history_line);  // the long path wraps
  EXPECT_EQ(row(pc.screen, 7), "or, if no path is in front of the file names listed on these lines");
  EXPECT_EQ(row(pc.screen, 8), "then the environment variable tks is not defined.");
  EXPECT_EQ(row(pc.screen, 10), "Press any key to continue...");
  EXPECT_EQ(s.viewer.loaded_path, "");
  // The help text has to be read again.
  replace_file_atomically(s.doc_file_path, numbered_lines("new ", 50));
  EXPECT_EQ(view(pc, s.doc_file_path, {})[0].first, "new 0");
}

TEST(TextViewer, TheHelpTextIsTheTksDirectorysElseTheInstalledOne) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  const std::string bin = pc.directory + "/prefix/bin/";
  const std::string data = installed_data_directory(bin);
  if (data.rfind(bin, 0) != 0) GTEST_SKIP() << "the data directory was configured absolute: " << data;
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(data);
  const std::string installed = data + "tks550.txt";
  enum class There { kNothing, kFile, kDirectory };
  struct Case {
    There in_tks, installed;
    bool program_known;
    bool expect_installed;
  } cases[] = {
      {There::kFile, There::kFile, true, false},
      {There::kNothing, There::kFile, true, true},
      {There::kNothing, There::kFile, false, false},  // not known where the program runs from
      {There::kNothing, There::kDirectory, true, false},
      {There::kNothing, There::kNothing, true, false},
      // Something unusable in the TKS directory is still the user's: the viewer says what it is.
      {There::kDirectory, There::kFile, true, false},
  };
  const auto place = [](const std::string& path, There what) {
    std::filesystem::remove_all(path);
    if (what == There::kFile) replace_file_atomically(path, "guide\n");
    if (what == There::kDirectory) std::filesystem::create_directory(path);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    place(s.doc_file_path, c.in_tks);
    place(installed, c.installed);
    s.program_directory = c.program_known ? bin : "";
    EXPECT_EQ(help_text_path(s), c.expect_installed ? installed : s.doc_file_path);
  }

  // Shown from where it was installed; missing everywhere, the message names the TKS directory.
  std::filesystem::remove_all(s.doc_file_path);
  s.program_directory = bin;
  replace_file_atomically(installed, numbered_lines("installed ", 30));
  EXPECT_EQ(view(pc, help_text_path(s), {})[0].first, "installed 0");
  std::filesystem::remove(installed);
  pc.keys.type("x");
  view_text_file(s, help_text_path(s));
  EXPECT_EQ(row(pc.screen, 2), "TICKSMITH could not fine one of the auxiliary files!");
  EXPECT_EQ(row(pc.screen, 4), "Either the documentation file " + pc.directory + "/tks550.txt is missing,");
}

TEST(TextViewer, TheStoreHolds1501Lines) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  replace_file_atomically(s.doc_file_path, numbered_lines("line ", 1501));
  EXPECT_EQ(view(pc, s.doc_file_path, {key::kPgDn})[1].first, "line 22");
  EXPECT_EQ(s.viewer.line_count, 1518);

  for (const std::string& text : {numbered_lines("line ", 1502), std::string(300000, 'x')}) {
    replace_file_atomically(s.doc_file_path, text);
    s.viewer.loaded_path.clear();
    pc.keys.type("x");
    view_text_file(s, s.doc_file_path);
    EXPECT_EQ(row(pc.screen, 2), "Error number:  14   Text file is too long to display.");
    // Only the history log is moved aside; the help text stays where it is.
    EXPECT_EQ(read_whole_file(s.doc_file_path), text);
    EXPECT_FALSE(std::filesystem::exists(pc.directory + "/tks550.old"));
    EXPECT_EQ(s.viewer.loaded_path, "");
  }
}

// Whatever the sizes: a history.tks that grew for years without being viewed (the hourly timer
// writes 2 MiB in about three years) onto an archive that was never taken away.
TEST(TextViewer, AHistoryTooLongToShowIsMovedAsideWithoutLosingALine) {
  const std::string big_log = numbered_lines("entry ", 160000, "\r\n");
  const struct {
    const char* what;
    std::string log;
    std::optional<std::string> earlier;
  } cases[] = {
      {"without history.old", numbered_lines("entry ", 2000, "\r\n"), std::nullopt},
      {"with an earlier history.old", numbered_lines("entry ", 2000, "\r\n"), numbered_lines("earlier ", 10, "\r\n")},
      {"2 MiB onto no history.old", big_log, std::nullopt},
      {"2 MiB onto 2 MiB", big_log, numbered_lines("earlier ", 160000, "\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    const std::string old_path = pc.directory + "/history.old";
    replace_file_atomically(s.history_file_path, c.log);
    if (c.earlier) replace_file_atomically(old_path, *c.earlier);

    pc.keys.type("x");
    view_text_file(s, s.history_file_path);
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_EQ(row(pc.screen, 2), "Error number:  14   History file is too long to display.");
    EXPECT_EQ(row(pc.screen, 3), "It is being renamed to History.Old. The next entry will");
    EXPECT_EQ(row(pc.screen, 4), "go into a fresh History.Tks, re-created automatically.");
    EXPECT_EQ(row(pc.screen, 5), "");
    EXPECT_EQ(row(pc.screen, 6), "The old history file should be archived under another name or");
    EXPECT_EQ(row(pc.screen, 7), "deleted before the current history file reaches same size.");
    EXPECT_EQ(row(pc.screen, 8), "Press any key to continue...");

    EXPECT_FALSE(std::filesystem::exists(s.history_file_path));
    EXPECT_EQ(read_whole_file(old_path, 8 << 20), c.earlier.value_or("") + c.log);

    // The next clock change starts a fresh log.
    s.records.history_enabled = true;
    s.history_label = "F4";
    adjust_uncounted(s, 1.0);
    EXPECT_NE(pc.history().find("F4\r\n"), std::string::npos);
    EXPECT_EQ(pc.history().find("entry"), std::string::npos);
  }
}

}  // namespace
}  // namespace tks
