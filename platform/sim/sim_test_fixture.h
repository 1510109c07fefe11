// A simulated PC in a private temporary directory, for the tests of platform/sim.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_text.h"

namespace tks {

class SimPcTest : public ::testing::Test {
 protected:
  // The host moment make_pc pretends it is; only real-time tests care.
  static constexpr double kHostAtCreation = 1000000000.0;

  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "tkssim_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    path_ = dir_ + "/tkssim.dat";
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Options for a PC whose true local standard time is the text given.
  static SimNewOptions at(const char* local_time, double zone_hours = 0) {
    const std::optional<SimTimeText> t = parse_sim_time_text(local_time);
    EXPECT_TRUE(t && t->is_valid()) << local_time;
    SimNewOptions o;
    o.zone_hours = zone_hours;
    o.at_local = sim_local_seconds(t->year, t->month, t->day, t->hour, t->minute, t->second, 0) + t->fraction();
    return o;
  }

  void make_pc(const SimNewOptions& options) { SimPc::create(path_, make_sim_state(options, kHostAtCreation)); }

  std::string dir_;
  std::string path_;
};

}  // namespace tks
