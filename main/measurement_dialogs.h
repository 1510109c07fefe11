// The dialogs of the clock-speed measurement: F5 asks for the adjustment factor and starts a new
// measurement, F8 computes the factor from the corrections counted since F5.
#pragma once

#include "main/session.h"

namespace tks {

void enter_adjustment_factor(Session& s);
void compute_adjustment_factor(Session& s);

}  // namespace tks
