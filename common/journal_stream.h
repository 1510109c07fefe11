// Whether a line of the report lands in the systemd journal. A service's standard output and
// error are by default a stream socket to the journal, which files each line at the unit's
// default priority (info) unless the line begins with a syslog priority such as "<3>" (error) or
// "<4>" (warning), which it takes off. systemd names that socket in JOURNAL_STREAM, as
// "DEVICE:INODE" in decimal; a command of the service may have sent its output elsewhere and kept
// the variable, so the descriptor itself is compared with it.
#pragma once

namespace tks {

// True when `fd` is the stream `journal_stream` (the value of JOURNAL_STREAM, may be null) names.
bool is_journal_stream(int fd, const char* journal_stream);

// The syslog priorities of the lines the journal should not file as information.
inline constexpr const char* kJournalError = "<3>";
inline constexpr const char* kJournalWarning = "<4>";

// `mark` when `fd` is this process's journal stream (JOURNAL_STREAM), else "": the start of a
// line written to it.
const char* journal_mark(int fd, const char* mark);

// True when the two descriptors are the same open file (the same device and inode): a terminal
// or the journal's stream that standard output and error share.
bool same_file(int a, int b);

}  // namespace tks
