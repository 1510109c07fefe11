// A store killed at any moment leaves the data file as the old or the new image, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "common/data_file.h"
#include "common/file_io.h"

namespace tks {
namespace {

TEST(DataFileCrash, KilledStoresLeaveTheOldOrTheNewImage) {
  char pattern[] = "/tmp/tks-crash-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string path = directory + "/tksdata.dat";
  create_data_file(path, true);
  PersistentState a;
  load_data_file(path, a);
  PersistentState b = a;
  a.adjustment_factor = 111111.0;
  a.battery_clock_command = std::string(32, 'a');
  b.adjustment_factor = -222222.0;
  b.battery_clock_command = std::string(32, 'b');
  store_data_file(path, a);
  const std::string image_a = read_whole_file(path);
  store_data_file(path, b);
  const std::string image_b = read_whole_file(path);
  ASSERT_NE(image_a, image_b);

  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int kills = 0;
  for (int round = 0; round < 300; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        store_data_file(path, a);
        store_data_file(path, b);
      }
    }
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    kills += WIFSIGNALED(status) ? 1 : 0;
    const std::string left = read_whole_file(path);
    ASSERT_TRUE(left == image_a || left == image_b)
        << "round " << round << ": a mixed image of " << left.size() << " bytes";
  }
  EXPECT_EQ(kills, 300);
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace tks
