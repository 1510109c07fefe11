#include "main/measurement_dialogs.h"

namespace tks {

// Placeholders until the measurement dialogs land.
void enter_adjustment_factor(Session&) {}
void compute_adjustment_factor(Session&) {}

}  // namespace tks
