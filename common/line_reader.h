// Reading a text file line by line, in memory that does not grow with the file: the history log
// grows by a line every hour for as long as the timer runs, so its readers must not hold it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tks {

class LineReader {
 public:
  // Opens the file as every program opens its files (a regular file only, without blocking).
  // Throws FileError: 53 when it does not exist.
  LineReader(const std::string& path, size_t longest_line);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, without its line end (LF or CR LF; a last line without one counts too). Of a
  // line longer than `longest_line` only that many characters are kept, and `length` says how
  // long it was. False at the end of the file. Throws FileError when the file cannot be read.
  bool next(std::string& line, uint64_t& length);

 private:
  bool fill();

  std::string path_;
  size_t longest_line_;
  int fd_ = -1;
  char buffer_[16384];
  size_t at_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace tks
