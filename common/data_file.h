// tksdata.dat: the state both programs remember between runs, a plain sequence of 8-byte records
// (record r at bytes (r-1)*8 .. r*8-1) with no header. Floats are IEEE binary64 little-endian,
// integers 32-bit little-endian in bytes 0-3 (bytes 4-7 untouched), texts 8 bytes of code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_io.h"

namespace tks {

inline constexpr const char* kDataFileName = "tksdata.dat";
constexpr int kRecordSize = 8;
constexpr int kCreatedRecordCount = 64;
constexpr double kNoMeasurementFactor = 1e300;  // "a correction too small to matter"
// A data file is a few hundred bytes (records other programs add beyond 64 are kept); anything
// far larger is not one.
constexpr size_t kDataFileReadLimit = 64 * 1024;

namespace record {
constexpr int kMeasurementStart = 1;
constexpr int kMeasurementEnd = 2;
constexpr int kAdjustmentFactor = 3;
constexpr int kAdjustmentAnchor = 4;
constexpr int kAccumulatedAdjustment = 5;
constexpr int kClockMode = 6;  // + 8 when the automatic Standard/Daylight change is on
constexpr int kTimeZoneHours = 7;
constexpr int kLongitudeDegrees = 8;
constexpr int kDosAheadOfRtc = 9;
constexpr int kAccessoryMarker = 10;
constexpr int kBatteryClockCommand = 13;  // 13 to 16
constexpr int kLastAdjustment = 18;
constexpr int kSystemType = 19;
constexpr int kColourScheme = 20;
constexpr int kReservedFirst = 21;  // 21 to 24 texts, 25 an integer
constexpr int kReservedInteger = 25;
constexpr int kHistoryEnabled = 26;
constexpr int kTimeServiceCorrection = 27;
constexpr int kReservedFloat = 28;
constexpr int kSerialPort = 29;
constexpr int kModemSpeed = 30;
constexpr int kDialMethod = 31;
constexpr int kInitString = 32;     // 32 to 34
constexpr int kServiceNumber = 35;  // 35 to 37
}  // namespace record

// The bytes of a data file with record access. Reading a record that lies wholly or partly past
// the end gives zero bytes for the missing part; writing one extends the image.
class DataFileImage {
 public:
  DataFileImage() = default;
  explicit DataFileImage(std::string bytes) : bytes_(std::move(bytes)) {}

  // The file's bytes; a missing file gives an empty image. Other failures throw FileError.
  static DataFileImage read(const std::string& path);
  // Writes the image atomically (the file is the old or the new image, never a mix).
  void write(const std::string& path) const;

  double get_float(int record) const;
  void set_float(int record, double value);
  int32_t get_integer(int record) const;
  void set_integer(int record, int32_t value);
  // All 8 bytes as they are, padding included.
  std::string get_text(int record) const;
  // The first 8 characters, padded with blanks.
  void set_text(int record, std::string_view text);
  // Consecutive text chunks joined / split: count records from `first`.
  std::string get_texts(int first, int count) const;
  void set_texts(int first, int count, std::string_view text);

  const std::string& bytes() const { return bytes_; }

 private:
  void get_bytes(int record, int offset, void* out, int length) const;
  void set_bytes(int record, int offset, const void* in, int length);
  std::string bytes_;
};

// Which clock is the master (record 19). Type 1: an add-on battery clock, never changed by the
// program; type 2: the real-time clock. A file cut short or damaged may name neither.
enum class SystemType { kUnknown, kType1, kType2 };

// Everything the main program keeps in the data file, under the names the system gives it.
struct PersistentState {
  double measurement_start = 0.0;
  double measurement_end = 0.0;
  double adjustment_factor = kNoMeasurementFactor;
  double adjustment_anchor = 0.0;
  double accumulated_adjustment = 0.0;
  double clock_mode = -1.0;  // TimeMode code
  bool force_dst_change = false;
  double time_zone_hours = 0.0;
  double longitude_degrees = 0.0;
  double dos_ahead_of_rtc = 0.0;
  std::string battery_clock_command = std::string(32, '\0');  // always 32 characters after a load
  double last_adjustment = 0.0;
  SystemType system_type = SystemType::kType1;
  // What record 19 held when it named no system type: told to the user, and stored back as it was.
  double unnamed_system_type = 0.0;
  double colour_scheme = 1001.0;
  std::string reserved_texts = std::string(32, '\0');  // records 21 to 24, carried through
  int32_t reserved_integer = 0;                        // record 25, carried through
  bool history_enabled = false;
  double time_service_correction = 0.0;
};

// The system type as a number for the user: 1, 2, or what the file holds in its place.
double system_type_number(const PersistentState& state);

// Records 1-9, 13-16 and 18-27 exactly as the image holds them, and back: the records both
// programs keep under these names.
void read_shared_records(const DataFileImage& image, PersistentState& state);
void write_shared_records(DataFileImage& image, const PersistentState& state);

// A new file of 64 records with the defaults; system type 2 when an RTC answered, else 1.
void create_data_file(const std::string& path, bool rtc_present);

// Reads the main program's records (1-9, 13-16, 18-27) into `state`. A file that vanished or was
// zeroed would give an adjustment factor of 0 (or no number at all); such a factor is taken as
// "no measurement" (1E+300) so that no later division by it can move the clock.
void load_data_file(const std::string& path, PersistentState& state);
// The same from an image already read.
void load_data_image(const DataFileImage& image, PersistentState& state);

// Writes the main program's records back; every other record, and every byte past them, is kept
// as the file holds it now.
void store_data_file(const std::string& path, const PersistentState& state);

// A store around a clock change, so that the clock never moves without its booking: the new file
// is written and flushed under a fresh name before the clock is set (a full disk or a directory
// that cannot be written is found out then, and no clock is set), and committed with the booked
// values right after the set. Both images hold the same records, so the commit needs no new room.
class PendingDataFileStore {
 public:
  // Throws FileError when the new file cannot be prepared.
  PendingDataFileStore(const std::string& path, const PersistentState& state);
  // Throws FileError.
  void commit(const PersistentState& state);

 private:
  DataFileImage image_;
  PreparedReplacement replacement_;
};

}  // namespace tks
