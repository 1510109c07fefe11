// The fixed layout of the interactive screen: the start banner, the title row and the status frame
// (rows 1 to 8) whose fields the live display fills, and the menu area (rows 9 to 24) with the
// drop-down panel of the selected menu, the two hint rows and the check marks.
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

// The name a time mode shows in the frame's borders, 12 characters (" Standard ══" ...), in code
// page 437; empty for a code that names no mode (the border then stays as it is).
std::string mode_name(TimeMode mode);

// Composes the six panel images (11 rows of 80 code page 437 characters each) in menu_panels.
void build_menu_panels(Session& s);

// Rows 1 to 8 from the cursor (the main loop puts it at row 1, column 1), then the name of
// clock_mode in the top border and that of display_label_mode in the bottom one.
void draw_status_frame(Session& s);

// The panel of current_menu from row 9, the hint rows 20 and 21, blank rows 22 to 24, and the X
// in the bracket pair of a switch that is on.
void draw_menu_area(Session& s);

// Clears the screen and writes the large TICKSMITH banner from row 10 and the slogan on row 17,
// leaving the cursor on row 21 for the key prompt.
void show_banner(Session& s);

}  // namespace tks
