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

void read_shared_records(const DataFileImage& image, PersistentState& s) {
  s.measurement_start = image.get_float(record::kMeasurementStart);
  s.measurement_end = image.get_float(record::kMeasurementEnd);
  s.adjustment_factor = image.get_float(record::kAdjustmentFactor);
  s.adjustment_anchor = image.get_float(record::kAdjustmentAnchor);
  s.accumulated_adjustment = image.get_float(record::kAccumulatedAdjustment);
  const double mode = image.get_float(record::kClockMode);
  s.force_dst_change = mode > 6.0;
  s.clock_mode = s.force_dst_change ? mode - 8.0 : mode;
  s.time_zone_hours = image.get_float(record::kTimeZoneHours);
  s.longitude_degrees = image.get_float(record::kLongitudeDegrees);
  s.dos_ahead_of_rtc = image.get_float(record::kDosAheadOfRtc);
  s.battery_clock_command = image.get_texts(record::kBatteryClockCommand, 4);
  s.last_adjustment = image.get_float(record::kLastAdjustment);
  s.system_type = image.get_float(record::kSystemType);
  s.colour_scheme = image.get_float(record::kColourScheme);
  s.reserved_texts = image.get_texts(record::kReservedFirst, 4);
  s.reserved_integer = image.get_integer(record::kReservedInteger);
  s.history_enabled = image.get_integer(record::kHistoryEnabled);
  s.time_service_correction = image.get_float(record::kTimeServiceCorrection);
}

void write_shared_records(DataFileImage& image, const PersistentState& s) {
  image.set_float(record::kMeasurementStart, s.measurement_start);
  image.set_float(record::kMeasurementEnd, s.measurement_end);
  image.set_float(record::kAdjustmentFactor, s.adjustment_factor);
  image.set_float(record::kAdjustmentAnchor, s.adjustment_anchor);
  image.set_float(record::kAccumulatedAdjustment, s.accumulated_adjustment);
  image.set_float(record::kClockMode, s.force_dst_change ? s.clock_mode + 8.0 : s.clock_mode);
  image.set_float(record::kTimeZoneHours, s.time_zone_hours);
  image.set_float(record::kLongitudeDegrees, s.longitude_degrees);
  image.set_float(record::kDosAheadOfRtc, s.dos_ahead_of_rtc);
  image.set_texts(record::kBatteryClockCommand, 4, s.battery_clock_command);
  image.set_float(record::kLastAdjustment, s.last_adjustment);
  image.set_float(record::kSystemType, s.system_type);
  image.set_float(record::kColourScheme, s.colour_scheme);
  image.set_texts(record::kReservedFirst, 4, s.reserved_texts);
  image.set_integer(record::kReservedInteger, s.reserved_integer);
  image.set_integer(record::kHistoryEnabled, s.history_enabled);
  image.set_float(record::kTimeServiceCorrection, s.time_service_correction);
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
