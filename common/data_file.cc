#include "common/data_file.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/file_io.h"

namespace tks {

static_assert(std::endian::native == std::endian::little, "the data file is little-endian");

DataFileImage DataFileImage::read(const std::string& path) {
  try {
    return DataFileImage(read_whole_file(path, kDataFileReadLimit));
  } catch (const FileError& e) {
    if (e.number() == kErrorFileNotFound) return DataFileImage();
    throw;
  }
}

void DataFileImage::write(const std::string& path) const { replace_file_atomically(path, bytes_); }

void DataFileImage::get_bytes(int record, int offset, void* out, int length) const {
  std::memset(out, 0, static_cast<size_t>(length));
  const size_t start = static_cast<size_t>(record - 1) * kRecordSize + static_cast<size_t>(offset);
  if (start >= bytes_.size()) return;
  const size_t available = std::min(bytes_.size() - start, static_cast<size_t>(length));
  std::memcpy(out, bytes_.data() + start, available);
}

void DataFileImage::set_bytes(int record, int offset, const void* in, int length) {
  const size_t start = static_cast<size_t>(record - 1) * kRecordSize + static_cast<size_t>(offset);
  if (bytes_.size() < start + static_cast<size_t>(length)) bytes_.resize(start + static_cast<size_t>(length), '\0');
  std::memcpy(bytes_.data() + start, in, static_cast<size_t>(length));
}

double DataFileImage::get_float(int record) const {
  double value;
  get_bytes(record, 0, &value, kRecordSize);
  return value;
}

void DataFileImage::set_float(int record, double value) { set_bytes(record, 0, &value, kRecordSize); }

int32_t DataFileImage::get_integer(int record) const {
  int32_t value;
  get_bytes(record, 0, &value, 4);
  return value;
}

void DataFileImage::set_integer(int record, int32_t value) {
  // Bytes 4-7 of the record are neither read nor written, but a record past the end of the file
  // still makes the file reach its end.
  const size_t record_end = static_cast<size_t>(record) * kRecordSize;
  if (bytes_.size() < record_end) bytes_.resize(record_end, '\0');
  set_bytes(record, 0, &value, 4);
}

std::string DataFileImage::get_text(int record) const {
  std::string text(kRecordSize, '\0');
  get_bytes(record, 0, text.data(), kRecordSize);
  return text;
}

void DataFileImage::set_text(int record, std::string_view text) {
  std::string chunk(text.substr(0, kRecordSize));
  chunk.resize(kRecordSize, ' ');
  set_bytes(record, 0, chunk.data(), kRecordSize);
}

std::string DataFileImage::get_texts(int first, int count) const {
  std::string text;
  for (int i = 0; i < count; ++i) text += get_text(first + i);
  return text;
}

void DataFileImage::set_texts(int first, int count, std::string_view text) {
  for (int i = 0; i < count; ++i) {
    const size_t from = static_cast<size_t>(i) * kRecordSize;
    set_text(first + i, from < text.size() ? text.substr(from, kRecordSize) : std::string_view());
  }
}

void create_data_file(const std::string& path, bool rtc_present) {
  DataFileImage image;
  for (int r = 1; r <= kCreatedRecordCount; ++r) image.set_float(r, 0.0);
  image.set_float(record::kAdjustmentFactor, kNoMeasurementFactor);
  image.set_float(record::kClockMode, -1.0);
  image.set_float(record::kSystemType, rtc_present ? 2.0 : 1.0);
  image.set_float(record::kColourScheme, 1001.0);
  image.write(path);
}

namespace {

// One record (or a run of text records) both programs keep: where it lies and how its bytes
// become the named value and back. Reading and writing go through the same table, so a record
// cannot be read from one place and written to another.
struct SharedRecord {
  int first;
  void (*read)(const DataFileImage& image, int first, PersistentState& s);
  void (*write)(DataFileImage& image, int first, const PersistentState& s);
};

template <double PersistentState::*value>
constexpr SharedRecord float_record(int r) {
  return {r, [](const DataFileImage& image, int first, PersistentState& s) { s.*value = image.get_float(first); },
          [](DataFileImage& image, int first, const PersistentState& s) { image.set_float(first, s.*value); }};
}

template <int32_t PersistentState::*value>
constexpr SharedRecord integer_record(int r) {
  return {r, [](const DataFileImage& image, int first, PersistentState& s) { s.*value = image.get_integer(first); },
          [](DataFileImage& image, int first, const PersistentState& s) { image.set_integer(first, s.*value); }};
}

// Four text records of 8 characters, one text of 32.
template <std::string PersistentState::*value>
constexpr SharedRecord text_records(int r) {
  return {r, [](const DataFileImage& image, int first, PersistentState& s) { s.*value = image.get_texts(first, 4); },
          [](DataFileImage& image, int first, const PersistentState& s) { image.set_texts(first, 4, s.*value); }};
}

// The clock's mode code, plus 8 while the automatic change between Standard and Daylight time is on.
constexpr SharedRecord clock_mode_record(int r) {
  return {r,
          [](const DataFileImage& image, int first, PersistentState& s) {
            const double mode = image.get_float(first);
            s.force_dst_change = mode > 6.0;
            s.clock_mode = s.force_dst_change ? mode - 8.0 : mode;
          },
          [](DataFileImage& image, int first, const PersistentState& s) {
            image.set_float(first, s.force_dst_change ? s.clock_mode + 8.0 : s.clock_mode);
          }};
}

// 1.0 or 2.0; any other number names no type and is kept as it is.
constexpr SharedRecord system_type_record(int r) {
  return {
      r,
      [](const DataFileImage& image, int first, PersistentState& s) {
        const double type = image.get_float(first);
        s.system_type = type == 1.0 ? SystemType::kType1 : type == 2.0 ? SystemType::kType2 : SystemType::kUnknown;
        s.unnamed_system_type = s.system_type == SystemType::kUnknown ? type : 0.0;
      },
      [](DataFileImage& image, int first, const PersistentState& s) { image.set_float(first, system_type_number(s)); }};
}

// A 32-bit integer, nonzero for on; the program writes -1 for on, and an "on" the file already
// holds in another form stays as it is.
constexpr SharedRecord history_switch_record(int r) {
  return {r,
          [](const DataFileImage& image, int first, PersistentState& s) {
            s.history_enabled = image.get_integer(first) != 0;
          },
          [](DataFileImage& image, int first, const PersistentState& s) {
            const int32_t held = image.get_integer(first);
            image.set_integer(first, !s.history_enabled ? 0 : held != 0 ? held : -1);
          }};
}

using S = PersistentState;
constexpr SharedRecord kSharedRecords[] = {
    float_record<&S::measurement_start>(record::kMeasurementStart),
    float_record<&S::measurement_end>(record::kMeasurementEnd),
    float_record<&S::adjustment_factor>(record::kAdjustmentFactor),
    float_record<&S::adjustment_anchor>(record::kAdjustmentAnchor),
    float_record<&S::accumulated_adjustment>(record::kAccumulatedAdjustment),
    clock_mode_record(record::kClockMode),
    float_record<&S::time_zone_hours>(record::kTimeZoneHours),
    float_record<&S::longitude_degrees>(record::kLongitudeDegrees),
    float_record<&S::dos_ahead_of_rtc>(record::kDosAheadOfRtc),
    text_records<&S::battery_clock_command>(record::kBatteryClockCommand),
    float_record<&S::last_adjustment>(record::kLastAdjustment),
    system_type_record(record::kSystemType),
    float_record<&S::colour_scheme>(record::kColourScheme),
    text_records<&S::reserved_texts>(record::kReservedFirst),
    integer_record<&S::reserved_integer>(record::kReservedInteger),
    history_switch_record(record::kHistoryEnabled),
    float_record<&S::time_service_correction>(record::kTimeServiceCorrection),
};

}  // namespace

double system_type_number(const PersistentState& s) {
  switch (s.system_type) {
    case SystemType::kType1: return 1.0;
    case SystemType::kType2: return 2.0;
    case SystemType::kUnknown: break;
  }
  return s.unnamed_system_type;
}

void read_shared_records(const DataFileImage& image, PersistentState& s) {
  for (const SharedRecord& r : kSharedRecords) r.read(image, r.first, s);
}

void write_shared_records(DataFileImage& image, const PersistentState& s) {
  for (const SharedRecord& r : kSharedRecords) r.write(image, r.first, s);
}

void load_data_file(const std::string& path, PersistentState& s) { load_data_image(DataFileImage::read(path), s); }

void load_data_image(const DataFileImage& image, PersistentState& s) {
  read_shared_records(image, s);
  if (s.adjustment_factor == 0.0 || !std::isfinite(s.adjustment_factor)) s.adjustment_factor = kNoMeasurementFactor;
}

void store_data_file(const std::string& path, const PersistentState& s) { PendingDataFileStore(path, s).commit(s); }

namespace {

DataFileImage with_shared_records(DataFileImage image, const PersistentState& s) {
  write_shared_records(image, s);
  return image;
}

}  // namespace

PendingDataFileStore::PendingDataFileStore(const std::string& path, const PersistentState& s)
    : image_(with_shared_records(DataFileImage::read(path), s)), replacement_(path, image_.bytes()) {}

void PendingDataFileStore::commit(const PersistentState& s) {
  write_shared_records(image_, s);
  replacement_.commit(image_.bytes());
}

}  // namespace tks
