// The line reader: line ends as the programs and editors write them, lines that cross the reads
// it makes, and lines far longer than anything it should hold.
#include "common/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_io.h"

namespace tks {
namespace {

class LineReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tks-lines-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/history.tks";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  struct Line {
    std::string text;
    uint64_t length;
    bool operator==(const Line& o) const { return text == o.text && length == o.length; }
  };
  std::vector<Line> lines(size_t longest) {
    std::vector<Line> found;
    LineReader reader(path_, longest);
    std::string line;
    uint64_t length = 0;
    while (reader.next(line, length)) found.push_back({line, length});
    EXPECT_FALSE(reader.next(line, length));  // and the end stays the end
    return found;
  }

  std::string directory_;
  std::string path_;
};

TEST_F(LineReaderTest, SplitsAtLineEnds) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\n\r\n\nfour\r\n", {"one", "", "", "four"}},
      // A CR inside a line is text; one at the very end closes a last line cut short.
      {"a\rb\r\n", {"a\rb"}},
      {"a\r\r\n", {"a\r"}},
      {"last\r", {"last"}},
      {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    write(c.text);
    std::vector<std::string> found;
    for (const Line& l : lines(200)) {
      EXPECT_EQ(l.length, l.text.size());
      found.push_back(l.text);
    }
    EXPECT_EQ(found, c.lines);
  }
}

// Lines of every length around the reader's buffer, so that some line ends, and some CR LF pairs,
// fall across two reads.
TEST_F(LineReaderTest, LinesAcrossReadsComeWhole) {
  std::string text;
  std::vector<std::string> expected;
  for (int n = 0; text.size() < 200 * 1024; n += 37) {
    std::string line(static_cast<size_t>(n % 20011), static_cast<char>('a' + n % 26));
    expected.push_back(line);
    text += line + (n % 2 == 0 ? "\r\n" : "\n");
  }
  write(text);
  const std::vector<Line> found = lines(1 << 20);
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i].text, expected[i]) << "line " << i + 1;
  }
}

// A file with no line end at all, of 3 MiB: the reader keeps the start and counts the rest.
TEST_F(LineReaderTest, ALongLineIsCutAndMeasured) {
  const std::string huge(3 << 20, 'x');
  write("short\r\n" + huge + "\r\nafter");
  const std::vector<Line> found = lines(200);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], (Line{"short", 5}));
  EXPECT_EQ(found[1], (Line{std::string(200, 'x'), huge.size()}));
  EXPECT_EQ(found[2], (Line{"after", 5}));
}

TEST_F(LineReaderTest, WhatCannotBeOpenedIsAFileError) {
  const struct {
    std::string path;
    int number;
  } cases[] = {
      {"/history.tks", kErrorFileNotFound},
      {"/missing/history.tks", kErrorPathNotFound},
      {"/fifo", kErrorPathFileAccess},
      {"", kErrorBadFileName},
  };
  ASSERT_EQ(mkfifo((directory_ + "/fifo").c_str(), 0600), 0);
  for (const auto& c : cases) {
    const std::string path = c.path.empty() ? "" : directory_ + c.path;
    SCOPED_TRACE(path);
    try {
      LineReader reader(path, 200);
      ADD_FAILURE() << "opened";
    } catch (const FileError& e) {
      EXPECT_EQ(e.number(), c.number);
    }
  }
}

}  // namespace
}  // namespace tks
