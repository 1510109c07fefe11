#include "main/installed_files.h"

#include <unistd.h>

#include <vector>

// The data directory as cmake/install.cmake installs it: relative to the binary directory (the
// usual "../share/ticksmith"), or absolute when the install directories were configured absolute.
#ifndef TKS_INSTALLED_DATA_DIR
#define TKS_INSTALLED_DATA_DIR "../share/ticksmith"
#endif

namespace tks {

std::string running_program_directory() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      return slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);  // the name may have been cut off
  }
}

std::string installed_data_directory(const std::string& program_directory) {
  const std::string data_directory = TKS_INSTALLED_DATA_DIR;
  if (!data_directory.empty() && data_directory.front() == '/') return data_directory + "/";
  if (program_directory.empty()) return "";
  return program_directory + data_directory + "/";
}

}  // namespace tks
