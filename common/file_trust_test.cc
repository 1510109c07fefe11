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

// Directories of root, 0755, made with their parents.
std::string mk(const std::string& path) {
  std::filesystem::create_directories(path);
  chmod(path.c_str(), 0755);
  return path;
}
void own(const std::string& path) { ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0); }
void lown(const std::string& path) { ASSERT_EQ(lchown(path.c_str(), 12345, 12345), 0); }
void link(const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); }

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

// The directories above the data directory and the links on the way, judged as they are passed:
// a directory of another user or one others can write (unless sticky) lets its entries be
// swapped; a link of another user, or one standing where another user can replace it, can be
// pointed anywhere.
TEST(FileTrust, EveryDirectoryAndLinkOnTheWayIsJudged) {
  if (geteuid() != 0) GTEST_SKIP() << "judging files of other users needs root";
  const struct {
    const char* what;
    // Builds under `top` and returns the path to open.
    std::function<std::string(const std::string& top)> setup;
    const char* refusal;        // under kFull, "" when the walk passes
    const char* links_refusal;  // under kLinks
  } cases[] = {
      {"directories of root", [](auto& t) { return mk(t + "/a/tks"); }, "", ""},
      {"above: another user's",
       [](auto& t) {
         mk(t + "/a/tks");
         own(t + "/a");
         return t + "/a/tks";
       },
       "the directory @/a/, which belongs to user 12345", ""},
      {"above: writable by the group",
       [](auto& t) {
         mk(t + "/a/tks");
         chmod((t + "/a").c_str(), 0775);
         return t + "/a/tks";
       },
       "the directory @/a/, which can be written by others (mode 0775)", ""},
      {"above: sticky and writable by all",
       [](auto& t) {
         mk(t + "/a/tks");
         chmod((t + "/a").c_str(), 01777);
         return t + "/a/tks";
       },
       "", ""},
      {"root's link to root's directory",
       [](auto& t) {
         mk(t + "/a/tks");
         link(t + "/a/tks", t + "/l");
         return t + "/l";
       },
       "", ""},
      {"another user's link",
       [](auto& t) {
         mk(t + "/a/tks");
         link("a/tks", t + "/l");
         lown(t + "/l");
         return t + "/l";
       },
       "the link @/l, which belongs to user 12345", "the link @/l, which belongs to user 12345"},
      {"root's link in a directory of another user",
       [](auto& t) {
         mk(t + "/a/tks");
         mk(t + "/b");
         link(t + "/a/tks", t + "/b/l");
         own(t + "/b");
         return t + "/b/l/";
       },
       "the directory @/b/, which belongs to user 12345",
       "the link @/b/l, which stands in the directory @/b/ that belongs to user 12345"},
      {"root's link in a sticky directory",
       [](auto& t) {
         mk(t + "/a/tks");
         mk(t + "/b");
         link(t + "/a/tks", t + "/b/l");
         chmod((t + "/b").c_str(), 01777);
         return t + "/b/l";
       },
       "", ""},
      {"another user's link, in the middle of a chain of root's",
       [](auto& t) {
         mk(t + "/a/tks");
         link(t + "/a/tks", t + "/l2");
         link(t + "/l2", t + "/l1");
         lown(t + "/l2");
         link(t + "/l1", t + "/l0");
         return t + "/l0";
       },
       "the link @/l2, which belongs to user 12345", "the link @/l2, which belongs to user 12345"},
      {"a link through .. to another user's directory",
       [](auto& t) {
         mk(t + "/a/tks");
         mk(t + "/c/d");
         own(t + "/c");
         link("../c/d/../../a/tks", t + "/a/l");
         return t + "/a/l";
       },
       "the directory @/c/, which belongs to user 12345", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/tks-walk-XXXXXX";
    const std::string top = mkdtemp(pattern);
    const std::string path = c.setup(top);
    for (const auto& [rule, expected] :
         {std::pair{PathRule::kFull, c.refusal}, std::pair{PathRule::kLinks, c.links_refusal},
          std::pair{PathRule::kNone, ""}}) {
      std::string refusal = expected;
      for (size_t at; (at = refusal.find('@')) != std::string::npos;) refusal.replace(at, 1, top);
      const PathWalk walk = open_directory_path(path, rule);
      if (refusal.empty()) {
        EXPECT_TRUE(walk.ok()) << walk.refusal << " " << walk.error;
        struct stat by_walk {
        }, by_path{};
        ASSERT_EQ(fstat(walk.fd, &by_walk), 0);
        ASSERT_EQ(stat((top + "/a/tks").c_str(), &by_path), 0);
        EXPECT_EQ(by_walk.st_ino, by_path.st_ino);  // the directory the path names
      } else {
        EXPECT_FALSE(walk.ok());
        EXPECT_EQ(walk.refusal.substr(0, refusal.size()), refusal);
      }
    }
    std::filesystem::remove_all(top);
  }
}

// TKS unset: the current directory is the data directory, and the directories above it are on
// the way as much as those of a path that was given.
TEST(FileTrust, TheCurrentDirectoryIsJudgedWithTheDirectoriesAboveIt) {
  if (geteuid() != 0) GTEST_SKIP() << "judging files of other users needs root";
  char pattern[] = "/tmp/tks-cwd-XXXXXX";
  const std::string top = mkdtemp(pattern);
  mk(top + "/a/tks");
  own(top + "/a");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((top + "/a/tks").c_str()), 0);
  const PathWalk here = open_directory_path("", PathRule::kFull);
  const PathWalk below = open_directory_path("../tks", PathRule::kFull);
  const PathWalk unjudged = open_directory_path("", PathRule::kNone);
  ASSERT_EQ(chdir(before), 0);
  const std::string refusal = "the directory " + top + "/a/, which belongs to user 12345";
  EXPECT_EQ(here.refusal.substr(0, refusal.size()), refusal);
  EXPECT_EQ(below.refusal.substr(0, refusal.size()), refusal);
  EXPECT_TRUE(unjudged.ok());
  std::filesystem::remove_all(top);
}

TEST(FileTrust, ALinkedDataFileIsJudgedLinkByLinkAndWhereItEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "judging files of other users needs root";
  const struct {
    const char* what;
    std::function<void(const std::string& top)> setup;  // top/tks/tksdata.dat is the data file
    const char* reason;
  } cases[] = {
      {"a chain of root's links",
       [](auto& t) {
         link(t + "/real/tksdata.dat", t + "/l");
         link(t + "/l", t + "/tks/tksdata.dat");
       },
       ""},
      {"a relative link", [](auto& t) { link("../real/tksdata.dat", t + "/tks/tksdata.dat"); }, ""},
      {"through another user's link",
       [](auto& t) {
         link(t + "/real/tksdata.dat", t + "/l");
         lown(t + "/l");
         link(t + "/l", t + "/tks/tksdata.dat");
       },
       "the data file @/tks/tksdata.dat leads through the link @/l, which belongs to user 12345"},
      {"to a file in a directory under another user's",
       [](auto& t) {
         mk(t + "/real/sub");
         std::filesystem::rename(t + "/real/tksdata.dat", t + "/real/sub/tksdata.dat");
         own(t + "/real");
         link(t + "/real/sub/tksdata.dat", t + "/tks/tksdata.dat");
       },
       "the data file @/tks/tksdata.dat leads through the directory @/real/, which belongs to user 12345"},
      {"to a file in a sticky directory",
       [](auto& t) {
         chmod((t + "/real").c_str(), 01777);
         link(t + "/real/tksdata.dat", t + "/tks/tksdata.dat");
       },
       "the data file's directory @/real/ can be written by others (mode 1777)"},
      {"to a file in another user's directory",
       [](auto& t) {
         own(t + "/real");
         link(t + "/real/tksdata.dat", t + "/tks/tksdata.dat");
       },
       "the data file's directory @/real/ belongs to user 12345"},
      {"to another user's file",
       [](auto& t) {
         own(t + "/real/tksdata.dat");
         link(t + "/real/tksdata.dat", t + "/tks/tksdata.dat");
       },
       "the data file @/tks/tksdata.dat belongs to user 12345"},
      {"nowhere", [](auto& t) { link(t + "/real/none", t + "/tks/tksdata.dat"); },
       "the data file @/tks/tksdata.dat is a link that leads nowhere"},
      {"in a loop", [](auto& t) { link(t + "/tks/tksdata.dat", t + "/tks/tksdata.dat"); },
       "the data file @/tks/tksdata.dat is a link that leads nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/tks-chain-XXXXXX";
    const std::string top = mkdtemp(pattern);
    mk(top + "/tks");
    mk(top + "/real");
    std::ofstream(top + "/real/tksdata.dat") << "x";
    chmod((top + "/real/tksdata.dat").c_str(), 0644);
    c.setup(top);
    std::string reason = c.reason;
    for (size_t at; (at = reason.find('@')) != std::string::npos;) reason.replace(at, 1, top);
    const PathWalk walk = open_directory_path(top + "/tks/", PathRule::kFull);
    ASSERT_TRUE(walk.ok());
    const std::string got = untrusted_files_reason(walk.fd, top + "/tks/", "tksdata.dat");
    if (reason.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got.substr(0, reason.size()), reason) << got;
    }
    std::filesystem::remove_all(top);
  }
}

}  // namespace
}  // namespace tks
