#include "ntp/time_server.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

TEST(TimeServer, NamesAddressesAndPorts) {
  const struct {
    const char* text;
    std::optional<TimeServer> expected;
  } cases[] = {
      {"pool.ntp.org", TimeServer{"pool.ntp.org", 123}},
      {"127.0.0.1:11123", TimeServer{"127.0.0.1", 11123}},
      {"[::1]:124", TimeServer{"::1", 124}},
      {"[::1]", TimeServer{"::1", 123}},
      {"fe80::1", TimeServer{"fe80::1", 123}},  // a bare IPv6 address has no port
      {"ntp.example:65535", TimeServer{"ntp.example", 65535}},
      {"", std::nullopt},
      {":123", std::nullopt},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:12x", std::nullopt},
      {"host:-5", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]123", std::nullopt},
      {"[]:123", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_server(c.text), c.expected) << c.text;
  EXPECT_EQ(time_server_text({"ntp.example", 123}), "ntp.example");
  EXPECT_EQ(time_server_text({"::1", 11123}), "::1 port 11123");
}

TEST(TimeServer, TheCommandLineElseTksNtpElseThePool) {
  using List = std::vector<std::string>;
  EXPECT_EQ(time_server_texts({"a", "b:5"}, "c d"), (List{"a", "b:5"}));
  EXPECT_EQ(time_server_texts({}, "c, d\te,,"), (List{"c", "d", "e"}));
  EXPECT_EQ(time_server_texts({}, " , "), (List{"0.pool.ntp.org", "1.pool.ntp.org"}));
  EXPECT_EQ(time_server_texts({}, nullptr), (List{"0.pool.ntp.org", "1.pool.ntp.org"}));
}

}  // namespace
}  // namespace tks
