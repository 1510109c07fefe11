// The accessory runs with the rights of the run that starts it: a run that may set the clock
// starts only a program of root or of its user that nobody else can write.
#include "main/modem_accessory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/keys.h"
#include "main/test_pc.h"

namespace tks {
namespace {

TEST(ModemAccessory, ARunThatMaySetTheClockStartsNoProgramOthersCanWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "a program of another user needs root";
  const struct {
    const char* what;
    uid_t owner;
    mode_t mode;
    const char* reason;  // "" when started
  } cases[] = {
      {"root's", 0, 0755, ""},
      {"another user's", 12345, 0755, "belongs to user 12345, neither to root nor to the user this run is"},
      {"writable by the group", 0, 0775, "can be written by others (mode 0775)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestPc pc(sim_at(2020, 5, 1, 12, 0, 0));
    Session& s = *pc.session;
    s.may_set_clock = true;
    const std::string program = pc.directory + "/tksmodem";
    std::ofstream(program) << "#!/bin/sh\n";
    ASSERT_EQ(chown(program.c_str(), c.owner, 0), 0);
    ASSERT_EQ(chmod(program.c_str(), c.mode), 0);
    pc.keys.press(key::kEnter);
    start_modem_accessory(s);
    if (*c.reason == '\0') {
      EXPECT_EQ(pc.command_processor->commands, std::vector<std::string>{"'" + program + "'"});
    } else {
      EXPECT_TRUE(pc.command_processor->commands.empty());
      // Printed from row 11 on, wrapped at column 80.
      const std::string shown = pc.screen.row_text(10) + pc.screen.row_text(11) + pc.screen.row_text(12);
      EXPECT_NE(shown.find("the accessory " + program + " " + c.reason + ". It was not started."), std::string::npos)
          << shown;
    }
    // Without the right to set the clock the file is the user's own business.
    s.may_set_clock = false;
    pc.command_processor->commands.clear();
    pc.keys.press(key::kEnter);
    start_modem_accessory(s);
    EXPECT_EQ(pc.command_processor->commands.size(), 1u);
  }
}

}  // namespace
}  // namespace tks
