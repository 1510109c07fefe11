// Display menu item m: the modem accessory tksmodem runs as a child program with the terminal
// handed over to it; the two programs meet only through the data file, which is stored before the
// call and loaded again afterwards.
#pragma once

#include <string>
#include <string_view>

#include "main/session.h"

namespace tks {

// The accessory program to run: "tksmodem" in the TKS directory, or the first one on the search
// path when there is no TKS directory; else the one installed beside the running ticksmith.
// Empty when there is none that is an executable file.
std::string accessory_program(const Session& s);

// The text in single quotes for /bin/sh, so that blanks, quotes, "$" or ";" in it stay part of the
// one word instead of changing the command.
std::string shell_quoted(std::string_view text);

// The whole item: store, clear, run the accessory (or explain that it is missing), load, and take
// the correction it measured as the display offset.
void start_modem_accessory(Session& s);

}  // namespace tks
