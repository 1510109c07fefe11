#include "ntp/network_reference.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/data_file.h"
#include "common/file_io.h"
#include "ntp/fake_ntp_server.h"

namespace tks {
namespace {

constexpr double kOldCorrection = 1.25;

// What a stream received, once it is closed.
class Captured {
 public:
  Captured() : stream_(open_memstream(&buffer_, &size_)) {}
  ~Captured() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

std::vector<FakeReply> good(const NtpPacket& request, int, NtpTimestamp received) {
  return {{encode_ntp_packet(FakeNtpServer::reply_to(request, received))}};
}

class NetworkReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "tksntp_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    path_ = dir_ + "/tksdata.dat";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A data file as ticksmith creates it, for a PC in time zone `zone` keeping `mode`, with a
  // correction from before and a record past the ones the programs know.
  void make_data_file(double zone, double mode) {
    create_data_file(path_, true);
    DataFileImage image = DataFileImage::read(path_);
    image.set_float(record::kClockMode, mode);
    image.set_float(record::kTimeZoneHours, zone);
    image.set_float(record::kLongitudeDegrees, -72.5);
    image.set_float(record::kTimeServiceCorrection, kOldCorrection);
    image.set_text(70, "beyond");
    image.write(path_);
    before_ = read_whole_file(path_);
  }

  std::string file_bytes() const { return read_whole_file(path_); }
  double stored_correction() const { return DataFileImage(file_bytes()).get_float(record::kTimeServiceCorrection); }

  // The file as it was but for record 27.
  void expect_only_the_correction_changed() const {
    DataFileImage image(file_bytes());
    image.set_float(record::kTimeServiceCorrection, kOldCorrection);
    EXPECT_EQ(image.bytes(), before_);
  }

  int run(ClockDevice& pc, std::vector<TimeServer> servers, bool accept_large = false) {
    NetworkReferenceOptions options;
    options.servers = std::move(servers);
    options.exchange.reply_wait = 0.5;
    options.accept_large = accept_large;
    return measure_against_time_servers(pc, network_, path_, options, out_.stream(), err_.stream());
  }

  SkippingNetworkClock network_;
  std::string dir_, path_, before_;
  Captured out_, err_;
};

struct ModeCase {
  const char* name;
  double mode;
  double dos_offset;  // the PC's clock against true local standard time
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class EveryTimeMode : public NetworkReferenceTest, public ::testing::WithParamInterface<ModeCase> {};

// The PC is in U.S. Eastern time (-5 h) and its clock, in the mode it keeps, 1.3 s fast.
TEST_P(EveryTimeMode, APcClock1point3SecondsFastStoresMinus1point3) {
  make_data_file(-5, GetParam().mode);
  FakeNtpServer server(good);
  const auto pc = host_time_pc(-5, GetParam().dos_offset);
  ASSERT_EQ(run(*pc, {server.address()}), 0) << err_.text();
  // How close a sample comes is the client's business (sntp_client_test); here a time mode or
  // zone taken wrongly would be off by hours.
  const std::string out = out_.text();
  const std::string lead =
      "   Time server 127.0.0.1 port " + std::to_string(server.address().port) + ": stratum 2, offset -1.";
  ASSERT_EQ(out.rfind(lead, 0), 0u) << out;
  EXPECT_NEAR(stored_correction(), -1.3, 0.1);
  EXPECT_NE(out.find("\n   System clock has been compared to the time standard.\n"
                     "   Adjustment stored for use by TICKSMITH: -1."),
            std::string::npos)
      << out;
  EXPECT_EQ(err_.text(), "");
  expect_only_the_correction_changed();
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryTimeMode,
                         ::testing::Values(ModeCase{"Standard", -1.0, 1.3}, ModeCase{"Daylight", 0.0, 3601.3},
                                           ModeCase{"Universal", 2.0, 5 * 3600 + 1.3},
                                           ModeCase{"DaylightWithTheAutomaticChange", 8.0, 3601.3}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(NetworkReferenceTest, ARefusalLeavesTheDataFileAsItWas) {
  make_data_file(-5, -1);
  FakeNtpServer server([](const NtpPacket& request, int, NtpTimestamp received) {
    NtpPacket p = FakeNtpServer::reply_to(request, received);
    p.stratum = 16;
    return std::vector<FakeReply>{{encode_ntp_packet(p)}};
  });
  const auto pc = host_time_pc(-5, 1.3);
  EXPECT_EQ(run(*pc, {server.address()}), 1);
  EXPECT_EQ(file_bytes(), before_);
  EXPECT_EQ(out_.text(), "");
  EXPECT_EQ(err_.text(), "tksntp: 127.0.0.1 port " + std::to_string(server.address().port) +
                             ": the server is at stratum 16, not synchronised to a reference\n"
                             "tksntp: no adjustment stored; the data file keeps its correction.\n");
}

// A scripted server for the tables below: its clock `shift` seconds off the truth (the host's
// clock and `true_shift`), its reply held `held` seconds on the way.
struct ScriptedServer {
  double shift = 0;
  double held = 0;
};

std::unique_ptr<FakeNtpServer> scripted(const ScriptedServer& s, double true_shift, NetworkClock& network) {
  return std::make_unique<FakeNtpServer>(
      [s, true_shift](const NtpPacket& request, int, NtpTimestamp) {
        return std::vector<FakeReply>{
            {encode_ntp_packet(FakeNtpServer::reply_to(request, host_ntp_time(true_shift + s.shift))), s.held}};
      },
      &network);
}

// The scripted servers started (kept in `running`), and their addresses for the options.
std::vector<TimeServer> start_scripted(const std::vector<ScriptedServer>& script, double true_shift,
                                       NetworkClock& network, std::vector<std::unique_ptr<FakeNtpServer>>& running) {
  std::vector<TimeServer> addresses;
  for (const ScriptedServer& s : script) {
    running.push_back(scripted(s, true_shift, network));
    addresses.push_back(running.back()->address());
  }
  return addresses;
}

std::string port_of(const FakeNtpServer& s) { return "127.0.0.1 port " + std::to_string(s.address().port); }

// The PC's clock is 0.5 s slow: an honest majority stores +0.5.
TEST_F(NetworkReferenceTest, TheTimeAMajorityAgreesOn) {
  const struct {
    const char* name;
    std::vector<ScriptedServer> servers;
    int status;
    // Each line, with "#N" for the port of server N; an offset is read on the PC's timer tick, so
    // "~" lets an offset be the one named, or up to a tick above it.
    std::vector<std::string> err;
  } cases[] = {
      {"two agree, the third is 0.5 s off with the smallest delay",
       {{0, 0.02}, {0.5, 0}, {0, 0.03}},
       0,
       {"tksntp: #1: offset ~1.0", ", outside the time the others agree on: a falseticker, left out"}},
      {"one of two 100 s off",
       {{0, 0}, {100, 0}},
       1,
       {"tksntp: #0: offset ~0.5", "tksntp: #1: offset ~100.5",
        "tksntp: the 2 servers that answered do not agree: no one time lies within the error bounds of more "
        "than half of them.",
        "tksntp: no adjustment stored; the data file keeps its correction."}},
      {"two against two", {{0, 0}, {0, 0}, {30, 0}, {30, 0}}, 1, {"do not agree"}},
      {"three of four", {{0, 0}, {0, 0.01}, {30, 0}, {0, 0}}, 0, {"tksntp: #2: offset ~30.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_data_file(0, -1);
    std::vector<std::unique_ptr<FakeNtpServer>> servers;
    const std::vector<TimeServer> addresses = start_scripted(c.servers, 0, network_, servers);
    const auto pc = host_time_pc(0, -0.5);
    Captured out, err;
    NetworkReferenceOptions options;
    options.servers = addresses;
    options.exchange.reply_wait = 0.5;
    EXPECT_EQ(measure_against_time_servers(*pc, network_, path_, options, out.stream(), err.stream()), c.status);
    std::string text = err.text();
    for (std::string line : c.err) {
      for (size_t n = 0; n < servers.size(); ++n) {
        const std::string mark = "#" + std::to_string(n);
        if (const size_t at = line.find(mark); at != std::string::npos)
          line.replace(at, mark.size(), port_of(*servers[n]));
      }
      if (const size_t at = line.find('~'); at != std::string::npos) {
        const double named = std::stod(line.substr(at + 1));
        line = line.substr(0, at) + "+";
        const size_t found = text.find(line);
        ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << text;
        const double offset = std::stod(text.substr(found + line.size()));
        EXPECT_GE(offset, named - 0.06) << line << "\nin:\n" << text;
        EXPECT_LE(offset, named + 0.06) << line << "\nin:\n" << text;
        continue;
      }
      EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
    if (c.status == 0) {
      EXPECT_NEAR(stored_correction(), 0.5, 0.1);
      EXPECT_EQ(out.text().rfind("   Time server 127.0.0.1 port ", 0), 0u) << out.text();
    } else {
      EXPECT_EQ(file_bytes(), before_);
      EXPECT_EQ(out.text(), "");
    }
  }
}

// A correction over 1000 s is stored when two sources agree on it or the user confirms it.
TEST_F(NetworkReferenceTest, ALargeCorrectionNeedsASecondSourceOrTheUsersWord) {
  constexpr double kYear = 365.25 * kSecondsPerDay;
  const double to_2090 =
      static_cast<double>(day_number_of(2090, 6, 1) - kDayNumberUnixEpoch) * kSecondsPerDay - host_seconds_now();
  const double back_to_1980 =
      static_cast<double>(day_number_of(1980, 6, 1) - day_number_of(2090, 6, 1)) * kSecondsPerDay;
  const struct {
    const char* name;
    double true_shift;  // the true time against the host's
    double dos_offset;  // the PC's clock against the true time
    std::vector<ScriptedServer> servers;
    bool accept_large;
    double stored;  // nothing stored: 0
    const char* err;
  } cases[] = {
      {"a lone server 40 years ahead", 0, 0, {{40 * kYear, 0}}, false, 0, "(40.0 years) is over 1000 s"},
      {"a lone server two days behind", 0, 0, {{-2 * kSecondsPerDay, 0}}, false, 0, "(2.0 days) is over 1000 s"},
      {"a lone server 999 s behind", 0, 0, {{-999, 0}}, false, -999, ""},
      {"a lone server 40 years ahead, confirmed", 0, 0, {{40 * kYear, 0}}, true, 40 * kYear, ""},
      {"two servers 40 years ahead", 0, 0, {{40 * kYear, 0}, {40 * kYear, 0.01}}, false, 40 * kYear, ""},
      // A PC reset to 1980 whose true date is 2090: the era comes from the window, not the PC.
      {"a 1980 PC against three 2090 servers",
       to_2090,
       back_to_1980,
       {{0, 0}, {0, 0.01}, {0, 0.02}},
       false,
       -back_to_1980,
       ""},
      {"a 1980 PC against one 2090 server",
       to_2090,
       back_to_1980,
       {{0, 0}},
       false,
       0,
       "(110.0 years) is over 1000 s, and no second server agrees: not stored unless --accept-large confirms it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_data_file(0, -1);
    std::vector<std::unique_ptr<FakeNtpServer>> servers;
    const std::vector<TimeServer> addresses = start_scripted(c.servers, c.true_shift, network_, servers);
    const auto pc = host_time_pc(0, c.dos_offset, c.true_shift);
    Captured out, err;
    NetworkReferenceOptions options;
    options.servers = addresses;
    options.exchange.reply_wait = 0.5;
    options.accept_large = c.accept_large;
    const int status = measure_against_time_servers(*pc, network_, path_, options, out.stream(), err.stream());
    EXPECT_NE(err.text().find(c.err), std::string::npos) << err.text();
    if (c.stored != 0) {
      EXPECT_EQ(status, 0) << err.text();
      EXPECT_NEAR(stored_correction(), c.stored, 0.1);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(file_bytes(), before_);
      EXPECT_NE(err.text().find("tksntp: no adjustment stored; the data file keeps its correction.\n"),
                std::string::npos);
    }
  }
}

TEST_F(NetworkReferenceTest, AKissOfDeathAfterAGoodAnswerKeepsIt) {
  make_data_file(0, -1);
  FakeNtpServer server(
      [](const NtpPacket& request, int index, NtpTimestamp received) {
        NtpPacket p = FakeNtpServer::reply_to(request, received);
        if (index > 0) p.stratum = 0, p.leap = 3, p.reference_id = 0x52415445;  // RATE
        return std::vector<FakeReply>{{encode_ntp_packet(p)}};
      },
      &network_);
  const auto pc = host_time_pc(0, -0.5);
  ASSERT_EQ(run(*pc, {server.address()}), 0) << err_.text();
  EXPECT_NEAR(stored_correction(), 0.5, 0.1);
  EXPECT_EQ(err_.text(), "tksntp: " + port_of(server) +
                             ": the server sent a kiss-o'-death, code RATE (asked too often); not asked again, the 1 "
                             "answer before it used\n");
}

TEST_F(NetworkReferenceTest, AZoneThatIsNoNumberStoresNothing) {
  make_data_file(std::nan(""), -1);
  FakeNtpServer server(good);
  const auto pc = host_time_pc(0, 0);
  EXPECT_EQ(run(*pc, {server.address()}), 1);
  EXPECT_EQ(file_bytes(), before_);
  EXPECT_NE(err_.text().find("is not a usable number: no adjustment stored"), std::string::npos) << err_.text();
}

TEST_F(NetworkReferenceTest, NoDataFileNoQuestion) {
  FakeNtpServer server(good);
  const auto pc = host_time_pc(0, 0);
  EXPECT_EQ(run(*pc, {server.address()}), 1);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_NE(err_.text().find("error 53"), std::string::npos) << err_.text();
}

TEST(NetworkReferenceArguments, ServersAndTheDelayBound) {
  std::string error;
  std::optional<NetworkReferenceOptions> o =
      parse_network_reference_arguments({"--max-delay", "0.25", "a.example", "[::1]:5"}, "ignored", error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->exchange.max_delay, 0.25);
  EXPECT_EQ(o->servers, (std::vector<TimeServer>{{"a.example", 123}, {"::1", 5}}));

  o = parse_network_reference_arguments({"--max-delay=3"}, "b.example:7,c.example", error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->exchange.max_delay, 3.0);
  EXPECT_EQ(o->servers, (std::vector<TimeServer>{{"b.example", 7}, {"c.example", 123}}));

  o = parse_network_reference_arguments({}, nullptr, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->exchange.max_delay, 1.0);
  EXPECT_EQ(o->exchange.max_distance, 3.0);
  EXPECT_FALSE(o->accept_large);
  EXPECT_EQ(o->servers, (std::vector<TimeServer>{{"0.pool.ntp.org", 123}, {"1.pool.ntp.org", 123}}));

  o = parse_network_reference_arguments({"--max-distance", "15.5", "--accept-large", "a.example"}, nullptr, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->exchange.max_distance, 15.5);
  EXPECT_TRUE(o->accept_large);
  EXPECT_EQ(o->servers, (std::vector<TimeServer>{{"a.example", 123}}));

  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } bad[] = {
      {{"--max-delay"}, "--max-delay needs a number of seconds"},
      {{"--max-delay", "0"}, "--max-delay takes seconds above 0 and at most 10, not \"0\""},
      {{"--max-delay=11"}, "--max-delay takes seconds above 0 and at most 10, not \"11\""},
      {{"--max-delay", "nan"}, "--max-delay takes seconds above 0 and at most 10, not \"nan\""},
      {{"--max-delay", "1s"}, "--max-delay takes seconds above 0 and at most 10, not \"1s\""},
      {{"--max-distance"}, "--max-distance needs a number of seconds"},
      {{"--max-distance=16"}, "--max-distance takes seconds above 0 and below 16, not \"16\""},
      {{"--max-distance", "-1"}, "--max-distance takes seconds above 0 and below 16, not \"-1\""},
      {{"--accept-large=yes"}, "unknown option \"--accept-large=yes\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"host:99999"}, "\"host:99999\" is no time server (SERVER or SERVER:PORT, a port from 1 to 65535)"},
  };
  for (const auto& c : bad) {
    error.clear();
    EXPECT_FALSE(parse_network_reference_arguments(c.arguments, nullptr, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tks
