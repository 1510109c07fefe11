// The dialogs of the clock-speed measurement: F5 asks for the adjustment factor and starts a new
// measurement, F8 computes the factor from the corrections counted since F5.
#pragma once

#include "main/session.h"

namespace tks {

void enter_adjustment_factor(Session& s);
void compute_adjustment_factor(Session& s);

// The data file stored with the measurement just made (the factor and start of F5, the factor and
// end of F8), so that a session that ends any other way than by Quit keeps it. A store that fails
// is told on row 22; the session keeps the measurement and Quit stores it.
void store_measurement(Session& s);

}  // namespace tks
