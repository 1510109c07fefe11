// A process that may set the clock takes no orders from files that others can write. The data
// file decides what ticksmith does as root: how far it moves the clocks and which battery-clock
// command it runs through the shell. So, as cron and sshd judge their own files, such a process
// uses the data directory and the data file only when they belong to root or to the user it runs
// as and nobody else can write them.
#pragma once

#include <string>

namespace tks {

// True when the process runs as root or holds CAP_SYS_TIME in its effective set.
bool process_may_set_clock();

// Why a run that may set the clock must not use the TKS directory (empty for the current one,
// else ending in "/") and the data file in it, or "" when it may. A data file that does not exist
// yet passes (it will be created by this process); one that is a symbolic link is judged where it
// points, and so is the directory it lives in.
std::string untrusted_files_reason(const std::string& tks_directory, const std::string& data_file_path);

}  // namespace tks
