#include "common/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_io.h"

namespace tks {

LineReader::LineReader(const std::string& path, size_t longest_line) : path_(path), longest_line_(longest_line) {
  int error = 0;
  fd_ = open_regular_file(path, error);
  if (fd_ < 0) throw FileError(error, "cannot open " + path + ": " + file_error_text(error));
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
  at_ = 0;
  end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    const int number = file_error_number(errno, path_);
    throw FileError(number,
                    "cannot read " + path_ + ": " + file_error_text(number) + " (" + std::strerror(errno) + ")");
  }
}

bool LineReader::next(std::string& line, uint64_t& length) {
  line.clear();
  length = 0;
  if (ended_) return false;
  bool any = false;  // bytes of this line were found, or its line end
  // A CR is held back until the next byte shows whether it ends the line (CR LF) or is text.
  bool pending_cr = false;
  const auto keep = [&](char c) {
    ++length;
    if (line.size() < longest_line_) line += c;
  };
  for (;;) {
    if (at_ == end_ && !fill()) {
      // A CR at the very end is the line end of a last line cut short after it.
      ended_ = true;
      return any;
    }
    any = true;
    const char* start = buffer_ + at_;
    const void* found = std::memchr(start, '\n', end_ - at_);
    const size_t stretch = found == nullptr ? end_ - at_ : static_cast<size_t>(static_cast<const char*>(found) - start);
    for (size_t i = 0; i < stretch; ++i) {
      if (pending_cr) keep('\r');
      pending_cr = start[i] == '\r';
      if (!pending_cr) keep(start[i]);
    }
    at_ += stretch;
    if (found != nullptr) {
      ++at_;  // the LF; a CR just before it was part of the line end
      return true;
    }
  }
}

}  // namespace tks
