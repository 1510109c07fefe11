// The accessory's side of tksdata.dat: the path, loading, the mark in record 10, writing every
// record back, and the default modem settings.
#include "common/file_io.h"
#include "common/number_text.h"
#include "common/text.h"
#include "modem/accessory.h"

namespace tks {
namespace {

// A setting kept in one record holds its first 8 characters; it reads back padded to 24.
void load_short_setting(Accessory& a, const DataFileImage& image, int number, int record) {
  a.modem_settings.set(number, image.get_text(record));
}

void load_long_setting(Accessory& a, const DataFileImage& image, int number, int first_record) {
  a.modem_settings.set(number, image.get_texts(first_record, 3));
}

}  // namespace

void ModemSettings::set(int number, std::string_view text) {
  std::string& t = texts_[static_cast<size_t>(number - 1)];
  t.assign(text.substr(0, kSettingLength));
  t.resize(kSettingLength, ' ');
}

void report_missing_data_file(Screen& screen, int error_number) {
  print_accessory_line(screen, "    TKS by Modem cannot continue because TICKSMITH");
  print_accessory_line(screen, "    has not been correctly configured.");
  print_accessory_line(screen, "    Error number: " + plain_number_text(static_cast<int64_t>(error_number)) + " " +
                                   " Exiting TICKSMITH by Modem.");
}

void load_accessory_data(Accessory& a) {
  // The file was there a moment ago; if it has gone since, that is an error, not a new file.
  DataFileImage image(read_whole_file(a.data_path, kDataFileReadLimit));
  // As they stand, without the main program's repair of a zero factor: every record read is
  // written back as it was.
  read_shared_records(image, a);
  a.reserved_float = image.get_float(record::kReservedFloat);

  // The mark says "the accessory is running" to anyone who looks at the file; a normal end
  // writes the old value back, a run ended by the time limit leaves the mark.
  a.accessory_marker = image.get_integer(record::kAccessoryMarker);
  image.set_integer(record::kAccessoryMarker, 100 + a.accessory_marker % 100);
  image.write(a.data_path);

  load_short_setting(a, image, setting::kSerialPort, record::kSerialPort);
  load_short_setting(a, image, setting::kModemSpeed, record::kModemSpeed);
  load_short_setting(a, image, setting::kDialMethod, record::kDialMethod);
  load_long_setting(a, image, setting::kInitString, record::kInitString);
  load_long_setting(a, image, setting::kServiceNumber, record::kServiceNumber);
}

void store_accessory_data(Accessory& a) {
  // Records the accessory does not know (11, 12, 17, 38 on) and the unused halves of the
  // integer records stay as the file holds them.
  DataFileImage image = DataFileImage::read(a.data_path);
  write_shared_records(image, a);
  image.set_integer(record::kAccessoryMarker, a.accessory_marker);
  image.set_float(record::kReservedFloat, a.reserved_float);
  image.set_text(record::kSerialPort, a.modem_settings[setting::kSerialPort]);
  image.set_text(record::kModemSpeed, a.modem_settings[setting::kModemSpeed]);
  image.set_text(record::kDialMethod, a.modem_settings[setting::kDialMethod]);
  image.set_texts(record::kInitString, 3, a.modem_settings[setting::kInitString]);
  image.set_texts(record::kServiceNumber, 3, a.modem_settings[setting::kServiceNumber]);
  image.write(a.data_path);
}

void set_default_settings(Accessory& a) {
  a.modem_settings.set(setting::kInitString, "ATZX3");
  a.modem_settings.set(setting::kSerialPort, "COM2:");
  a.modem_settings.set(setting::kDialMethod, "T");
  a.modem_settings.set(setting::kModemSpeed, "1200");
  a.modem_settings.set(setting::kServiceNumber, kDefaultServiceNumber);
}

}  // namespace tks
