// The Setup dialog that switches between system clock types 1 and 2, resetting the clock records.
#pragma once

#include <string_view>

#include "main/session.h"

namespace tks {

void system_type_dialog(Session& s);
// Shows a text broken at blanks into lines of at most width characters, from (row, column) down.
void print_wrapped(Session& s, std::string_view text, int width, int row, int column);

}  // namespace tks
