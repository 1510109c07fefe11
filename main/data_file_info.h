// The Utilities menu's data-file information screen.
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

void show_data_file_info(Session& s);

}  // namespace tks
