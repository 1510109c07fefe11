#include "common/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"

namespace tks {
namespace {

class DataFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tks-data-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/tksdata.dat";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string bytes() { return read_whole_file(path_); }
  void write_bytes(const std::string& b) { replace_file_atomically(path_, b); }
  std::string record_bytes(int r) { return bytes().substr(static_cast<size_t>(r - 1) * 8, 8); }

  std::string directory_;
  std::string path_;
};

TEST_F(DataFileTest, NewFileHoldsTheDefaultsAndNothingElse) {
  for (const bool rtc : {false, true}) {
    create_data_file(path_, rtc);
    std::string expected(512, '\0');
    const char factor[] = "\x9C\x75\x00\x88\x3C\xE4\x37\x7E";
    expected.replace(16, 8, factor, 8);
    const double minus_one = -1.0, type = rtc ? 2.0 : 1.0, colours = 1001.0;
    expected.replace(40, 8, reinterpret_cast<const char*>(&minus_one), 8);
    expected.replace(144, 8, reinterpret_cast<const char*>(&type), 8);
    expected.replace(152, 8, reinterpret_cast<const char*>(&colours), 8);
    EXPECT_EQ(bytes(), expected) << "rtc " << rtc;
  }
}

TEST_F(DataFileTest, ClockModeRecordCarriesTheAutomaticChange) {
  struct Case {
    double stored;
    double mode;
    bool force;
  } cases[] = {{7.0, -1.0, true}, {8.0, 0.0, true}, {6.0, 6.0, false}, {2.0, 2.0, false}, {-1.0, -1.0, false}};
  for (const Case& c : cases) {
    create_data_file(path_, false);
    DataFileImage image = DataFileImage::read(path_);
    image.set_float(record::kClockMode, c.stored);
    image.write(path_);
    PersistentState s;
    load_data_file(path_, s);
    EXPECT_EQ(s.clock_mode, c.mode) << c.stored;
    EXPECT_EQ(s.force_dst_change, c.force) << c.stored;
    store_data_file(path_, s);
    EXPECT_EQ(DataFileImage::read(path_).get_float(record::kClockMode), c.stored);
  }
}

TEST_F(DataFileTest, BatteryCommandIsPaddedToFourChunksAndCutAt32) {
  create_data_file(path_, false);
  PersistentState s;
  load_data_file(path_, s);
  EXPECT_EQ(s.battery_clock_command, std::string(32, '\0'));
  s.battery_clock_command = "GETCLK /S";
  s.battery_clock_command.resize(10, 'X');  // 10 characters
  store_data_file(path_, s);
  EXPECT_EQ(record_bytes(13), "GETCLK /");
  EXPECT_EQ(record_bytes(14), "SX      ");
  EXPECT_EQ(record_bytes(15), "        ");
  EXPECT_EQ(record_bytes(16), "        ");
  load_data_file(path_, s);
  EXPECT_EQ(s.battery_clock_command, "GETCLK /SX" + std::string(22, ' '));

  s.battery_clock_command = std::string(32, 'a') + "overflow";
  store_data_file(path_, s);
  EXPECT_EQ(bytes().substr(96, 40), std::string(32, 'a') + std::string(8, '\0'));
}

TEST_F(DataFileTest, HistorySwitchWritesOnlyTheFirstFourBytes) {
  create_data_file(path_, false);
  std::string b = bytes();
  b.replace(200 + 4, 4, "keep");
  write_bytes(b);
  PersistentState s;
  load_data_file(path_, s);
  s.history_enabled = true;
  store_data_file(path_, s);
  EXPECT_EQ(record_bytes(26), std::string("\xFF\xFF\xFF\xFF", 4) + "keep");
}

// Record 19 names the system type by 1.0 or 2.0; any other number (a damaged file) names none and
// must be stored back as it was, so that the user can be told what the file says.
TEST_F(DataFileTest, SystemTypeRecordIsTypedAndAnUnnamedNumberSurvivesAStore) {
  const struct {
    double stored;
    SystemType type;
  } cases[] = {{1.0, SystemType::kType1},   {2.0, SystemType::kType2},   {0.0, SystemType::kUnknown},
               {3.0, SystemType::kUnknown}, {1.5, SystemType::kUnknown}, {-2.0, SystemType::kUnknown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    create_data_file(path_, false);
    DataFileImage image = DataFileImage::read(path_);
    image.set_float(record::kSystemType, c.stored);
    image.write(path_);
    const std::string before = bytes();
    PersistentState s;
    load_data_file(path_, s);
    EXPECT_EQ(s.system_type, c.type);
    EXPECT_EQ(system_type_number(s), c.stored);
    store_data_file(path_, s);
    EXPECT_EQ(bytes(), before);
  }
}

// Record 26 is a switch: any nonzero integer is on. A store keeps the integer the file holds while
// the switch stays as it was; switched, it writes -1 for on and 0 for off.
TEST_F(DataFileTest, HistorySwitchKeepsItsIntegerUntilItIsSwitched) {
  const struct {
    int32_t stored;
    bool on;
  } cases[] = {{0, false}, {-1, true}, {1, true}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    create_data_file(path_, false);
    DataFileImage image = DataFileImage::read(path_);
    image.set_integer(record::kHistoryEnabled, c.stored);
    image.write(path_);
    PersistentState s;
    load_data_file(path_, s);
    EXPECT_EQ(s.history_enabled, c.on);
    store_data_file(path_, s);
    EXPECT_EQ(DataFileImage::read(path_).get_integer(record::kHistoryEnabled), c.stored);
    s.history_enabled = !s.history_enabled;
    store_data_file(path_, s);
    EXPECT_EQ(DataFileImage::read(path_).get_integer(record::kHistoryEnabled), c.on ? 0 : -1);
  }
}

TEST_F(DataFileTest, RecordsOfOthersAndBytesPastTheEndSurviveAStore) {
  create_data_file(path_, true);
  std::string b = bytes();
  for (int r : {10, 11, 12, 17, 28, 29, 37, 64})
    b.replace(static_cast<size_t>(r - 1) * 8, 8, "record" + std::to_string(r).substr(0, 2));
  b += "trailing bytes past record 64";
  write_bytes(b);
  const std::string before = bytes();
  PersistentState s;
  load_data_file(path_, s);
  store_data_file(path_, s);
  EXPECT_EQ(bytes(), before);
}

TEST_F(DataFileTest, ShortFileLoadsAsZerosAndGrowsToRecord27) {
  create_data_file(path_, false);
  write_bytes(bytes().substr(0, 160));
  PersistentState s;
  s.history_enabled = true;
  s.time_service_correction = 3.0;
  load_data_file(path_, s);
  EXPECT_FALSE(s.history_enabled);
  EXPECT_EQ(s.time_service_correction, 0.0);
  EXPECT_EQ(s.colour_scheme, 1001.0);
  store_data_file(path_, s);
  EXPECT_EQ(bytes().size(), 27u * 8);
}

TEST_F(DataFileTest, MissingOrZeroedFileNeverGivesAZeroFactor) {
  PersistentState s;
  load_data_file(path_, s);  // no file at all
  EXPECT_EQ(s.adjustment_factor, kNoMeasurementFactor);
  EXPECT_EQ(s.system_type, SystemType::kUnknown);
  EXPECT_EQ(system_type_number(s), 0.0);
  write_bytes(std::string(512, '\0'));
  load_data_file(path_, s);
  EXPECT_EQ(s.adjustment_factor, kNoMeasurementFactor);
}

TEST_F(DataFileTest, StoreReplacesTheFileWithoutLeavingATemporary) {
  create_data_file(path_, false);
  PersistentState s;
  load_data_file(path_, s);
  s.adjustment_factor = 172799.0;
  store_data_file(path_, s);
  EXPECT_EQ(DataFileImage::read(path_).get_float(record::kAdjustmentFactor), 172799.0);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory_)) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(DataFileTest, FileErrorsAreNumberedAsTheSystemNumbersThem) {
  EXPECT_EQ(check_file_opens(path_), kErrorFileNotFound);
  EXPECT_EQ(check_file_opens(directory_ + "/no-such-dir/tksdata.dat"), kErrorPathNotFound);
  EXPECT_EQ(check_file_opens(directory_), kErrorPathFileAccess);
  EXPECT_EQ(check_file_opens(""), kErrorBadFileName);
  create_data_file(path_, false);
  EXPECT_EQ(check_file_opens(path_), 0);
  if (geteuid() != 0) {
    chmod(path_.c_str(), 0);
    EXPECT_EQ(check_file_opens(path_), kErrorPathFileAccess);
  }
  EXPECT_THROW(store_data_file(directory_ + "/no-such-dir/tksdata.dat", PersistentState{}), FileError);
}

}  // namespace
}  // namespace tks
