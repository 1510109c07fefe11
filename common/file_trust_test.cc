// A run that may set the clock judges the data directory and the data file as cron and sshd
// judge their own files.
#include "common/file_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace tks {
namespace {

TEST(FileTrust, OnlyFilesOfRootOrOfThisUserThatNobodyElseCanWriteAreTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "judging files of other users needs root";
  EXPECT_TRUE(process_may_set_clock());
  const struct {
    const char* what;
    std::function<void(const std::string& dir, const std::string& file)> setup;
    const char* reason;  // "" when trusted
  } cases[] = {
      {"own directory and file", [](auto&, auto&) {}, ""},
      {"no data file yet", [](auto&, auto& f) { std::filesystem::remove(f); }, ""},
      {"directory writable by all", [](auto& d, auto&) { chmod(d.c_str(), 0777); },
       "can be written by others (mode 0777)"},
      {"directory writable by the group", [](auto& d, auto&) { chmod(d.c_str(), 0770); }, "mode 0770"},
      {"file writable by all", [](auto&, auto& f) { chmod(f.c_str(), 0666); }, "the data file"},
      {"file of another user", [](auto&, auto& f) { ASSERT_EQ(chown(f.c_str(), 12345, 0), 0); },
       "belongs to user 12345"},
      {"directory of another user", [](auto& d, auto&) { ASSERT_EQ(chown(d.c_str(), 12345, 0), 0); },
       "the data directory"},
      {"link into a directory others can write",
       [](auto& d, auto& f) {
         std::filesystem::create_directory(d + "/open");
         chmod((d + "/open").c_str(), 0777);
         std::filesystem::rename(f, d + "/open/tksdata.dat");
         std::filesystem::create_symlink(d + "/open/tksdata.dat", f);
       },
       "the data file's directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/tks-trust-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string file = dir + "/tksdata.dat";
    std::ofstream(file) << "x";
    chmod(file.c_str(), 0644);
    c.setup(dir, file);
    const PathWalk walk = open_directory_path(dir + "/", PathRule::kFull);
    ASSERT_TRUE(walk.ok()) << walk.refusal << walk.error;
    const std::string reason = untrusted_files_reason(walk.fd, dir + "/", "tksdata.dat");
    if (*c.reason == '\0') {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace tks
