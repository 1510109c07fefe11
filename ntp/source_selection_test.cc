#include "ntp/source_selection.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

TEST(SourceSelection, TheTruthIsWhereAMajorityAgrees) {
  const struct {
    const char* name;
    std::vector<SourceInterval> sources;
    bool majority;
    std::vector<bool> truechimers;
  } cases[] = {
      {"one", {{0.3, 0.01}}, true, {true}},
      {"two that agree", {{0.0, 0.01}, {0.015, 0.01}}, true, {true, true}},
      {"two that touch", {{0.0, 0.01}, {0.02, 0.01}}, true, {true, true}},
      {"two that disagree", {{0.0, 0.01}, {0.5, 0.01}}, false, {false, false}},
      // Two agree; the third is 0.5 s off with the smallest bound of all.
      {"a falseticker among three", {{0.002, 0.005}, {0.5, 0.001}, {-0.001, 0.004}}, true, {true, false, true}},
      {"three that each disagree", {{0.0, 0.01}, {1.0, 0.01}, {2.0, 0.01}}, false, {false, false, false}},
      {"two against two",
       {{0.0, 0.01}, {0.001, 0.01}, {40.0, 0.01}, {40.001, 0.01}},
       false,
       {false, false, false, false}},
      {"three against one",
       {{40.0, 0.01}, {0.0, 0.01}, {0.001, 0.01}, {-0.001, 0.01}},
       true,
       {false, true, true, true}},
      // A wide interval agrees with both narrow ones, which disagree with each other: two of three
      // at -0.5 and two of three at +0.5, and no telling which.
      {"a wide one and two narrow ones that disagree",
       {{0.0, 1.0}, {-0.5, 0.01}, {0.5, 0.01}},
       false,
       {false, false, false}},
      {"a chain", {{1.0, 1.0}, {2.0, 1.0}, {3.5, 1.0}}, false, {false, false, false}},
      {"a wide one that holds two narrow ones", {{0.3, 1.0}, {0.01, 0.01}, {0.0, 0.02}}, true, {true, true, true}},
  };
  for (const auto& c : cases) {
    const SourceSelection s = select_truechimers(c.sources);
    EXPECT_EQ(s.majority, c.majority) << c.name;
    EXPECT_EQ(s.truechimer, c.truechimers) << c.name;
    if (s.majority) {
      EXPECT_LE(s.low, s.high) << c.name;
    }
  }
}

TEST(SourceSelection, TheIntersectionIsWhereTheMajorityOverlaps) {
  const SourceSelection s = select_truechimers({{0.0, 0.01}, {0.5, 0.001}, {0.004, 0.01}});
  ASSERT_TRUE(s.majority);
  EXPECT_DOUBLE_EQ(s.low, -0.006);
  EXPECT_DOUBLE_EQ(s.high, 0.01);
}

}  // namespace
}  // namespace tks
