#include "common/journal_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tks {
namespace {

TEST(JournalStream, OnlyTheDescriptorTheVariableNamesIsTheJournal) {
  std::FILE* file = std::tmpfile();
  std::FILE* other = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_NE(other, nullptr);
  struct stat st {};
  ASSERT_EQ(::fstat(fileno(file), &st), 0);
  const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino);
  const std::string named = dev + ":" + ino;

  EXPECT_TRUE(is_journal_stream(fileno(file), named.c_str()));
  struct Case {
    int fd;
    std::string value;
    const char* what;
  };
  const Case cases[] = {
      {fileno(other), named, "another file: the output was sent elsewhere"},
      {fileno(file), dev + ":" + std::to_string(st.st_ino + 1), "another inode"},
      {fileno(file), std::to_string(st.st_dev + 1) + ":" + ino, "another device"},
      {fileno(file), "", "empty"},
      {fileno(file), dev, "no inode"},
      {fileno(file), dev + ":", "an empty inode"},
      {fileno(file), named + "x", "junk after the inode"},
      {fileno(file), " " + named, "a blank before"},
      {fileno(file), named + ":1", "three fields"},
      {-1, named, "no descriptor"},
  };
  for (const Case& c : cases) EXPECT_FALSE(is_journal_stream(c.fd, c.value.c_str())) << c.what;
  EXPECT_FALSE(is_journal_stream(fileno(file), nullptr)) << "not set";
  std::fclose(file);
  std::fclose(other);
}

}  // namespace
}  // namespace tks
