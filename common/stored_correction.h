// What the two reference accessories (tksmodem and tksntp) print once they have measured the
// PC's clock and stored the correction for ticksmith, and where they find the data file.
#pragma once

#include <string>

namespace tks {

inline constexpr const char* kComparedLine = "   System clock has been compared to the time standard.";
// "   Adjustment stored for use by TICKSMITH: " and the correction as a plain number.
std::string adjustment_stored_line(double correction);

// TKS with blanks removed at both ends, "/" unless it already ends in one, and "tksdata.dat";
// like ticksmith, an unset or blank TKS means "tksdata.dat" in the current directory.
std::string accessory_data_path(const char* tks_value);

}  // namespace tks
