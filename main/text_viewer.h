// The full-screen text viewer of the help text and the history log.
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

void view_text_file(Session& s, const std::string& path);
// The help text F1 shows: tks550.txt in the TKS directory (the current directory without one),
// else the one installed in the data directory. When neither is there, the TKS directory's path,
// which the message about the missing file names.
std::string help_text_path(const Session& s);

}  // namespace tks
