// The file layer under faults: what stands in a file's place, links planted under the names the
// programs write, and replacements that keep what the old file was.
#include "common/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace tks {
namespace {

class FileLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tks-files-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/tksdata.dat";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string directory_;
  std::string path_;
};

// Each of these in the place of a file would block a reader for ever or feed it without end.
TEST_F(FileLayerTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path_);
    c.make(path_);
    EXPECT_EQ(check_file_opens(path_), kErrorPathFileAccess);
    try {
      read_whole_file(path_);
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_EQ(e.number(), kErrorPathFileAccess);
    }
    EXPECT_THROW(append_to_text_file(path_, "line\r\n"), FileError);
    EXPECT_THROW(replace_file_atomically(path_, "new"), FileError);
  }
}

TEST_F(FileLayerTest, AFileLargerThanTheBoundIsRefused) {
  replace_file_atomically(path_, std::string(100, 'x'));
  EXPECT_EQ(read_whole_file(path_, 100).size(), 100u);
  EXPECT_THROW(read_whole_file(path_, 99), FileError);
}

TEST_F(FileLayerTest, AReplacementKeepsTheModeAndTheOwner) {
  replace_file_atomically(path_, "old");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path_.c_str(), 12345, 23456), 0);
  }
  replace_file_atomically(path_, "new contents");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
  }
  EXPECT_EQ(read_whole_file(path_), "new contents");
}

TEST_F(FileLayerTest, ALinkedFileIsReplacedWhereItPoints) {
  const std::string real = directory_ + "/elsewhere/tksdata.dat";
  std::filesystem::create_directory(directory_ + "/elsewhere");
  replace_file_atomically(real, "old");
  ASSERT_EQ(symlink(real.c_str(), path_.c_str()), 0);
  replace_file_atomically(path_, "new");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(read_whole_file(real), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_ + "/elsewhere"), {}), 1);
}

// A link planted under the name of the temporary file, or of the log, must not make the program
// write into the file the link names.
TEST_F(FileLayerTest, LinksPlantedUnderTheWrittenNamesAreNotFollowed) {
  const std::string victim = directory_ + "/victim";
  replace_file_atomically(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), (path_ + ".tmp" + std::to_string(getpid())).c_str()), 0);
  replace_file_atomically(path_, "data");
  EXPECT_EQ(read_whole_file(path_), "data");

  const std::string log = directory_ + "/history.tks";
  ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
  EXPECT_THROW(append_to_text_file(log, "line\r\n"), FileError);
  EXPECT_EQ(read_whole_file(victim), "precious");
}

TEST_F(FileLayerTest, APreparedReplacementTakesEffectOnlyWhenCommitted) {
  replace_file_atomically(path_, "old image");
  {
    PreparedReplacement abandoned(path_, "new image");
    EXPECT_EQ(read_whole_file(path_), "old image");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);  // nothing left behind
  PreparedReplacement prepared(path_, "new image");
  prepared.commit("new IMAGE");  // the values known only later, in the room already taken
  EXPECT_EQ(read_whole_file(path_), "new IMAGE");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

// Once the directory is anchored, its files are the ones in the directory that was opened, even
// when its path has since been given to another directory (a swap of the two).
TEST_F(FileLayerTest, TheAnchoredDirectoryIsTheOneReachedWhateverHappensToItsPath) {
  replace_file_atomically(path_, "judged");
  replace_file_atomically(directory_ + "/history.tks", "line 1\r\n");
  const std::string moved = directory_ + ".moved";
  {
    PathWalk walk = open_directory_path(directory_ + "/", PathRule::kFull);
    ASSERT_TRUE(walk.ok());
    DirectoryAnchor anchor(directory_ + "/", walk.release(), PathRule::kFull);
    ASSERT_EQ(rename(directory_.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(directory_.c_str(), 0700), 0);
    {
      std::ofstream planted(path_);
      planted << "planted";
    }
    EXPECT_EQ(read_whole_file(path_), "judged");
    EXPECT_EQ(check_file_opens(directory_ + "/history.tks"), 0);
    replace_file_atomically(path_, "stored");
    append_to_text_file(directory_ + "/history.tks", "line 2\r\n");
    rename_file(directory_ + "/history.tks", directory_ + "/history.old");
    EXPECT_TRUE(file_exists(directory_ + "/history.old"));
    const int lock = open_directory_file(directory_ + "/tksdata.lck", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    close(lock);
    replace_file_atomically(directory_ + "/x.tmp77", "stale");
    remove_stale_temporary_files(directory_ + "/x");
    remove_file(directory_ + "/tksdata.lck");
  }
  EXPECT_EQ(read_whole_file(path_), "planted");  // the path is followed again once the anchor has gone
  EXPECT_EQ(read_whole_file(moved + "/tksdata.dat"), "stored");
  EXPECT_EQ(read_whole_file(moved + "/history.old"), "line 1\r\nline 2\r\n");
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(moved)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"tksdata.dat", "history.old"}));
  std::filesystem::remove_all(moved);
}

// Run by root, a replacement never writes through a link another user owns or could replace,
// and the rename at the commit replaces whatever name stands there then: a link put in the
// file's place between the two steps is replaced, not written through.
TEST_F(FileLayerTest, AReplacementByRootWritesThroughNoLinkOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  const std::string victim = directory_ + "/victim";
  replace_file_atomically(victim, "precious");
  const std::string theirs = directory_ + "/theirs";
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), 12345, 12345), 0);
  const struct {
    const char* what;
    std::string link;
    bool their_link;
    std::string refusal;  // "" when followed
  } cases[] = {
      {"their link", directory_ + "/l1", true, "the link " + directory_ + "/l1, which belongs to user 12345"},
      {"root's link in their directory", theirs + "/l2", false,
       "the link " + theirs + "/l2, which stands in the directory " + theirs + "/ that belongs to user 12345"},
      {"root's link", directory_ + "/l3", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(symlink(victim.c_str(), c.link.c_str()), 0);
    if (c.their_link) {
      ASSERT_EQ(lchown(c.link.c_str(), 12345, 12345), 0);
    }
    EXPECT_EQ(replacement_refusal(c.link).substr(0, c.refusal.size()), c.refusal);
    if (c.refusal.empty()) {
      replace_file_atomically(c.link, "followed");
      EXPECT_EQ(read_whole_file(victim), "followed");
      replace_file_atomically(victim, "precious");
    } else {
      try {
        replace_file_atomically(c.link, "through");
        ADD_FAILURE() << "written";
      } catch (const FileError& e) {
        EXPECT_EQ(e.number(), kErrorPathFileAccess);
        EXPECT_EQ(std::string(e.what()), "cannot write " + c.link + ": it leads through " + c.refusal +
                                             ", neither to root nor to the user this run is");
      }
      EXPECT_EQ(read_whole_file(victim), "precious");
    }
  }
  PreparedReplacement prepared(path_, "new");
  ASSERT_EQ(symlink(victim.c_str(), path_.c_str()), 0);
  prepared.commit("new");
  EXPECT_FALSE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(read_whole_file(path_), "new");
  EXPECT_EQ(read_whole_file(victim), "precious");
}

// Contents written piece by piece (a log too long to hold): a source that fails part way, as a
// read error would, leaves the old file as it was and nothing beside it.
TEST_F(FileLayerTest, APieceByPieceReplacementIsWholeOrNothing) {
  replace_file_atomically(path_, "old image");
  const auto pieces = [](bool fail) {
    return [fail](const PreparedReplacement::PieceWriter& write) {
      write("new ", 4);
      if (fail) throw FileError(kErrorPathFileAccess, "cannot read the source");
      write("image", 5);
    };
  };
  EXPECT_THROW(PreparedReplacement(path_, pieces(true)), FileError);
  EXPECT_EQ(read_whole_file(path_), "old image");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
  PreparedReplacement(path_, pieces(false)).commit();
  EXPECT_EQ(read_whole_file(path_), "new image");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

TEST_F(FileLayerTest, StaleTemporaryFilesOfTheFileAreRemoved) {
  for (const char* name : {"tksdata.dat.tmp123", "tksdata.dat.tmp9", "tksdata.dat.tmpx", "tksdata.dat.tmp",
                           "other.tmp123", "tksdata.dat"}) {
    replace_file_atomically(directory_ + "/" + name, "x");
  }
  remove_stale_temporary_files(path_);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"tksdata.dat.tmpx", "tksdata.dat.tmp", "other.tmp123", "tksdata.dat"}));
}

}  // namespace
}  // namespace tks
