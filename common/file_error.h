// File failures as the system numbers them: 53 file not found, 64 bad file name, 75 path or file
// access error, 76 path not found.
#pragma once

#include <stdexcept>
#include <string>

namespace tks {

constexpr int kErrorFileNotFound = 53;
constexpr int kErrorBadFileName = 64;
constexpr int kErrorPathFileAccess = 75;
constexpr int kErrorPathNotFound = 76;

class FileError : public std::runtime_error {
 public:
  FileError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// The number for an errno from opening `path`: a missing file in an existing directory is 53, a
// missing directory 76, a bad name 64, anything else that exists but cannot be opened 75.
int file_error_number(int errno_value, const std::string& path);

// The system's short description of an error number ("file not found", ...).
std::string file_error_text(int number);

// Opens the file for reading and closes it again at once. Returns 0, or the error number.
int check_file_opens(const std::string& path);

// Appends one line (the caller supplies the line end) to a text file, creating it when missing.
// Throws FileError.
void append_to_text_file(const std::string& path, const std::string& text);

// Replaces the file's contents so that a crash at any moment leaves either the old or the new
// contents: the new image goes to a temporary file in the same directory, is flushed to disk and
// then renamed over the old file. Throws FileError.
void replace_file_atomically(const std::string& path, const std::string& contents);

// The whole file; throws FileError (53 when it does not exist).
std::string read_whole_file(const std::string& path);

}  // namespace tks
