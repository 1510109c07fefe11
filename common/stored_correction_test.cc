#include "common/stored_correction.h"

#include <gtest/gtest.h>

#include <utility>

namespace tks {
namespace {

TEST(AccessoryDataPath, BlanksTrimmedSeparatorAddedOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/tks ", "/srv/tks/tksdata.dat"},
      {"  /srv/tks/", "/srv/tks/tksdata.dat"},
      {"/", "/tksdata.dat"},
      {"tks", "tks/tksdata.dat"},
      // A missing or blank TKS is the current directory, as for ticksmith.
      {nullptr, "tksdata.dat"},
      {"", "tksdata.dat"},
      {"   ", "tksdata.dat"},
  };
  for (const auto& [tks, path] : cases) EXPECT_EQ(accessory_data_path(tks), path) << (tks == nullptr ? "(unset)" : tks);
}

TEST(StoredCorrection, TheLineGivesThePlainNumber) {
  EXPECT_EQ(adjustment_stored_line(2.5), "   Adjustment stored for use by TICKSMITH:  2.5 ");
  EXPECT_EQ(adjustment_stored_line(-0.125), "   Adjustment stored for use by TICKSMITH: -.125 ");
}

}  // namespace
}  // namespace tks
