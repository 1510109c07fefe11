// The Utilities menu's days-between-dates calculator.
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

void days_between_dates(Session& s);

}  // namespace tks
