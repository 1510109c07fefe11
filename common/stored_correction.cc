#include "common/stored_correction.h"

#include "common/data_file.h"
#include "common/number_text.h"
#include "common/text.h"

namespace tks {

std::string adjustment_stored_line(double correction) {
  return "   Adjustment stored for use by TICKSMITH: " + plain_number_text(correction) + " ";
}

std::string accessory_data_path(const char* tks_value) {
  std::string path(trim_blanks(tks_value == nullptr ? "" : tks_value));
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kDataFileName;
}

}  // namespace tks
