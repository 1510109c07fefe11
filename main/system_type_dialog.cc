#include "main/system_type_dialog.h"

namespace tks {

// Placeholders until the dialog lands.
void system_type_dialog(Session&) {}
void print_wrapped(Session&, std::string_view, int, int, int) {}

}  // namespace tks
