// Where ticksmith finds the files it needs besides those in the TKS directory: "cmake --install"
// puts tksmodem beside ticksmith in the binary directory and the help text in the data directory
// of the prefix (<prefix>/share/ticksmith). Both are found from the running program's own place,
// so an installed tree works under any --prefix or DESTDIR and after it was moved.
#pragma once

#include <string>

namespace tks {

constexpr const char* kHelpTextName = "tks550.txt";

// The directory of the running program, from /proc/self/exe (symbolic links resolved), ending in
// "/". Empty when it cannot be read.
std::string running_program_directory();

// The installed data directory for a program installed in program_directory, ending in "/".
// Empty when program_directory is empty and the data directory is known only relative to it.
std::string installed_data_directory(const std::string& program_directory);

}  // namespace tks
