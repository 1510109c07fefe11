// This machine as the platform the programs run on.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace tks {

// Its clocks (the system clock and the kernel's RTC), its speaker and the shell, all on the real
// system calls.
std::unique_ptr<Platform> make_host_platform();

}  // namespace tks
