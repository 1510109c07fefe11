// tksntp, the network time accessory: "tksntp [OPTIONS] [SERVER[:PORT]]...". TKS
// names the directory of the data file, TKS_CLOCK the PC whose clock is read, TKS_NTP the servers
// when the command line names none.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/data_directory_lock.h"
#include "common/data_file.h"
#include "common/file_io.h"
#include "common/program_info.h"
#include "common/stored_correction.h"
#include "ntp/network_reference.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "usage: tksntp [--max-delay SECONDS] [--max-distance SECONDS] [--accept-large]\n"
    "              [SERVER[:PORT]]...\n"
    "       tksntp --help | -h | --version\n"
    "\n"
    "The network time accessory of TICKSMITH: it asks every address of each time\n"
    "server four times, 2 s apart, all at once (SNTP, NTP version 4; about 6 s),\n"
    "keeps the time that more than half of them agree on, compares the PC clock\n"
    "with it and stores the correction in tksdata.dat, as a call of the dial-up\n"
    "time service does; ticksmith then shows it as the adjusted display. Servers\n"
    "that disagree with the majority are named and left out. It never sets a clock.\n"
    "\n"
    "  SERVER[:PORT]           a name or address, port 123 unless given; an IPv6\n"
    "                          address with a port as [ADDRESS]:PORT\n"
    "  --max-delay SECONDS     refuse results from round trips longer than this\n"
    "                          (default 1, at most 10)\n"
    "  --max-distance SECONDS  refuse results whose root distance is larger\n"
    "                          (default 3, below 16)\n"
    "  --accept-large          store a correction over 1000 s that only one\n"
    "                          server gives (a PC whose clock was lost)\n"
    "\n"
    "Environment:\n"
    "  TKS        the directory of tksdata.dat (unset: the current one)\n"
    "  TKS_NTP    the servers when the command line names none, separated by\n"
    "             blanks or commas (unset: 0.pool.ntp.org 1.pool.ntp.org)\n"
    "  TKS_CLOCK  host (this machine's clock, the default) or sim\n"
    "  TKS_SIM    the simulated PC's state (default: tkssim.dat in TKS)\n"
    "\n"
    "Files in the TKS directory:\n"
    "  tksdata.dat   the state shared with ticksmith; it must exist\n"
    "  tksdata.lck   the lock: one TICKSMITH program at a time uses the directory\n"
    "\n"
    "Exit status:\n"
    "  0  a correction was measured and stored\n"
    "  1  no correction was stored (a line says why); the data file is unchanged\n"
    "  2  the correction was stored, but the result could not be written out\n"
    "  3  another TICKSMITH program held the data directory; nothing was touched\n"
    "  4  the command line makes no sense\n"
    "\n"
    "See tksntp(1).\n";

constexpr int kStatusUsage = 4;

}  // namespace

int main(int argc, char** argv) {
  using namespace tks;
  // A question about the program is answered before anything is built, read or opened.
  if (const InfoRequest request = info_request(command_tail(argc, argv)); request != InfoRequest::kNone) {
    return answer_info_request(request, "tksntp", kUsage, "tksntp (TICKSMITH) " TKS_VERSION);
  }

  std::string error;
  const std::optional<NetworkReferenceOptions> options =
      parse_network_reference_arguments(std::vector<std::string>(argv + 1, argv + argc), std::getenv("TKS_NTP"), error);
  if (!options) {
    // Said before anything is opened or asked, with how tksntp is used. The status is not the
    // usual 2: tksntp's 2 says a correction was stored, which a mistyped option must never seem.
    tell_command_line_mistake("tksntp", error, kUsage);
    return kStatusUsage;
  }

  const std::unique_ptr<Platform> platform = make_platform_for("tksntp");
  if (!platform) return 1;

  const std::string path = accessory_data_path(std::getenv("TKS"));
  if (const int file_error = check_file_opens(path); file_error != 0) {
    std::fprintf(stderr,
                 "tksntp: the data file %s cannot be opened: error %d (%s); ticksmith creates it at its first start.\n",
                 path.c_str(), file_error, file_error_text(file_error).c_str());
    return 1;
  }

  // Run by root, the result is never written through a link another user owns, nor through one
  // that stands where another user can change it: said before any server is asked.
  if (const std::string refusal = replacement_refusal(path); !refusal.empty()) {
    std::fprintf(stderr, "tksntp: the data file %s cannot be written: it leads through %s; nothing was done.\n",
                 path.c_str(), refusal.c_str());
    return 1;
  }

  // One holder of the directory at a time, for the whole run: the file is read before the
  // servers are asked and written after, with nobody else's store in between.
  const std::string directory = path.substr(0, path.size() - std::string_view(kDataFileName).size());
  const DataDirectoryLock lock(directory, 0.0);
  if (lock.outcome() == DataDirectoryLock::Outcome::kBusy) {
    std::fprintf(stderr,
                 "tksntp: the data directory %s is in use by another TICKSMITH program (ticksmith A, an interactive "
                 "session, tksmodem or tksntp); nothing was done.\n",
                 directory.empty() ? "./" : directory.c_str());
    return 3;
  }
  if (lock.outcome() == DataDirectoryLock::Outcome::kFailed) {
    std::fprintf(stderr, "tksntp: the data directory cannot be locked (%s); nothing was done.\n",
                 lock.failure().c_str());
    return 1;
  }
  try {
    return measure_against_time_servers(*platform->clock, steady_network_clock(), path, *options, stdout, stderr);
  } catch (const std::exception& e) {
    // The PC's clock could not be read (the simulated PC's files out of reach): the correction is
    // stored only at the very end, so nothing was.
    std::fflush(stdout);
    std::fprintf(stderr, "tksntp: stopped on an error: %s; no adjustment stored.\n", e.what());
    return 1;
  }
}
