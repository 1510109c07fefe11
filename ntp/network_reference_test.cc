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

  int run(ClockDevice& pc, std::vector<TimeServer> servers) {
    NetworkReferenceOptions options;
    options.servers = std::move(servers);
    options.exchange.spacing = 0.01;
    return measure_against_time_servers(pc, path_, options, out_.stream(), err_.stream());
  }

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

TEST_F(NetworkReferenceTest, OfSeveralServersTheExchangeOfTheSmallestDelay) {
  make_data_file(0, -1);
  // A slow server whose time is 100 s off, one that refuses, and a quick one.
  FakeNtpServer slow([](const NtpPacket& request, int, NtpTimestamp received) {
    return std::vector<FakeReply>{
        {encode_ntp_packet(FakeNtpServer::reply_to(request, received + (NtpTimestamp{100} << 32))), 0.3}};
  });
  FakeNtpServer refusing([](const NtpPacket& request, int, NtpTimestamp received) {
    NtpPacket p = FakeNtpServer::reply_to(request, received);
    p.leap = 3;
    return std::vector<FakeReply>{{encode_ntp_packet(p)}};
  });
  FakeNtpServer quick(good);
  const auto pc = host_time_pc(0, -0.5);
  ASSERT_EQ(run(*pc, {slow.address(), refusing.address(), quick.address()}), 0) << err_.text();
  EXPECT_NEAR(stored_correction(), 0.5, 0.1);
  EXPECT_NE(out_.text().find("Time server 127.0.0.1 port " + std::to_string(quick.address().port) + ":"),
            std::string::npos);
  EXPECT_EQ(err_.text(), "tksntp: 127.0.0.1 port " + std::to_string(refusing.address().port) +
                             ": the server's clock is not synchronised (leap indicator 3)\n");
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
  EXPECT_EQ(o->servers, (std::vector<TimeServer>{{"pool.ntp.org", 123}}));

  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } bad[] = {
      {{"--max-delay"}, "--max-delay needs a number of seconds"},
      {{"--max-delay", "0"}, "--max-delay takes seconds above 0 and at most 10, not \"0\""},
      {{"--max-delay=11"}, "--max-delay takes seconds above 0 and at most 10, not \"11\""},
      {{"--max-delay", "nan"}, "--max-delay takes seconds above 0 and at most 10, not \"nan\""},
      {{"--max-delay", "1s"}, "--max-delay takes seconds above 0 and at most 10, not \"1s\""},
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
