#include "report/report_program.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "common/data_file.h"
#include "common/file_io.h"
#include "common/program_info.h"
#include "platform/clock_routines.h"
#include "platform/platform.h"
#include "report/clock_rate.h"
#include "report/clock_text.h"
#include "report/correction_series.h"
#include "report/csv_table.h"
#include "report/history_reader.h"
#include "report/json_report.h"
#include "report/report_figures.h"
#include "report/svg_chart.h"
#include "report/text_report.h"

#ifndef TKS_VERSION
#define TKS_VERSION "5.50"
#endif

namespace tks {

const char* const kTksreportUsage =
    "usage: tksreport [--svg FILE] [--csv FILE] [DIRECTORY]\n"
    "       tksreport --json [--svg FILE] [--csv FILE] [DIRECTORY]\n"
    "       tksreport --help | -h | --version\n"
    "\n"
    "Reports on the clock TICKSMITH keeps, from the files in its directory\n"
    "(DIRECTORY, else TKS, else the current one), and changes nothing there: the\n"
    "system type, the clock's rate in ppm, seconds a day and minutes a year with the\n"
    "measurement it came from, the last adjustment and the error the clock has now,\n"
    "the last time-service call and what became of its correction, the history by\n"
    "label, and a check of the adjustment factor against the corrections made by\n"
    "hand after automatic ones.\n"
    "\n"
    "  --json       the same figures as one JSON object instead of the text\n"
    "  --svg FILE   also draw the corrections over time and the clock's error before\n"
    "               each of them (an SVG picture)\n"
    "  --csv FILE   also write the same series as a table for spreadsheets\n"
    "               (FILE - writes either to standard output instead of the report)\n"
    "\n"
    "Environment:\n"
    "  TKS         the directory of the files (unset: the current one)\n"
    "  TKS_CLOCK   host (this machine's clock, the default) or sim: the clock the\n"
    "              error now is read from\n"
    "  TKS_SIM     the simulated PC's state (default: tkssim.dat in TKS)\n"
    "\n"
    "Files read in the directory:\n"
    "  tksdata.dat   the state ticksmith and tksmodem share\n"
    "  history.old   the earlier history lines, moved aside by ticksmith\n"
    "  history.tks   one line per clock change, when history is on\n"
    "\n"
    "Exit status:\n"
    "  0  the report was written (history lines that cannot be read are named in it)\n"
    "  1  no report: the directory or the data file is missing or cannot be read;\n"
    "     or a file asked for could not be written (the line before says which)\n"
    "  2  the command line was wrong\n"
    "\n"
    "See tksreport(1).\n";

namespace {

constexpr const char* kProgram = "tksreport";

struct Options {
  std::string directory;
  bool directory_given = false;
  std::string svg_path;
  std::string csv_path;
  bool json = false;
};

int usage_error(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram, text.c_str(),
               "usage: tksreport [--json] [--svg FILE] [--csv FILE] [DIRECTORY]\n");
  return kReportUsage;
}

// 0, or the usage status with its line written.
int parse_options(const std::vector<std::string>& arguments, Options& o) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--svg" || a == "--csv") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return usage_error(a + " needs a file name");
      (a == "--svg" ? o.svg_path : o.csv_path) = arguments[++i];
    } else if (a == "--json") {
      o.json = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option \"" + printable_excerpt(a) + "\"");
    } else if (o.directory_given) {
      return usage_error("one directory only");
    } else {
      o.directory = a;
      o.directory_given = true;
    }
  }
  if (o.svg_path == "-" && o.csv_path == "-")
    return usage_error("only one of --svg and --csv can go to standard output");
  if (o.json && (o.svg_path == "-" || o.csv_path == "-"))
    return usage_error("--json writes to standard output: --svg and --csv need a file then");
  return 0;
}

int not_made(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", kProgram, printable_excerpt(text, 400).c_str());
  return kReportNotMade;
}

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes a picture or a table, never over one of the files TICKSMITH keeps. "" when written.
std::string write_output(const std::string& path, const std::string& contents, const std::string& tks_directory) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    for (const char* kept : {kDataFileName, kHistoryFileName, kOldHistoryFileName, "tksdata.lck", "tkssim.dat"}) {
      if (same_file(st, tks_directory + kept)) return path + " is TICKSMITH's " + kept + "; it was left alone";
    }
  }
  try {
    // Written whole or not at all: a reader never finds half a picture.
    replace_file_atomically(path, contents);
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

bool write_stdout(const std::string& text) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The DOS clock now, on the platform TKS_CLOCK names.
std::optional<ClockValue> read_now(std::string& problem) {
  try {
    const std::unique_ptr<Platform> platform = make_platform();
    return read_clock_value(*platform->clock);
  } catch (const std::exception& e) {
    problem = std::string("the clock cannot be read (") + e.what() + ").";
    return std::nullopt;
  }
}

}  // namespace

int run_tksreport(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& a : arguments) tail += (tail.empty() ? "" : " ") + a;
  if (const InfoRequest request = info_request(tail); request != InfoRequest::kNone) {
    return answer_info_request(request, kProgram, kTksreportUsage, "tksreport (TICKSMITH) " TKS_VERSION);
  }
  Options o;
  if (const int status = parse_options(arguments, o); status != 0) return status;
  // A reader that has gone (tksreport | head) makes the write fail instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);

  if (!o.directory_given) {
    const char* tks = std::getenv("TKS");
    o.directory = tks == nullptr ? "" : tks;
  }
  std::string tks_directory = o.directory;
  while (!tks_directory.empty() && tks_directory.front() == ' ') tks_directory.erase(0, 1);
  while (!tks_directory.empty() && tks_directory.back() == ' ') tks_directory.pop_back();
  const std::string shown = tks_directory.empty() ? std::string("the current directory") : tks_directory;
  if (!tks_directory.empty()) {
    struct stat st {};
    if (::stat(tks_directory.c_str(), &st) != 0) {
      return not_made("the TKS directory " + tks_directory + " does not exist (" + std::strerror(errno) + ").");
    }
    if (!S_ISDIR(st.st_mode)) return not_made(tks_directory + " is not a directory.");
    if (tks_directory.back() != '/') tks_directory += '/';
  }

  ReportInputs in;
  in.directory = shown;
  const std::string data_path = tks_directory + kDataFileName;
  const int error = check_file_opens(data_path);
  if (error == kErrorFileNotFound) {
    return not_made("there is no data file " + data_path + ": TICKSMITH has not run in " + shown +
                    " yet (its first start creates the file).");
  }
  try {
    if (error != 0) throw FileError(error, "cannot open " + data_path + ": " + file_error_text(error));
    const DataFileImage image = DataFileImage::read(data_path);
    in.data_file_bytes = image.bytes().size();
    load_data_image(image, in.state);
  } catch (const FileError& e) {
    return not_made(std::string("the data file cannot be read: ") + e.what() + ".");
  }
  in.history = read_history(tks_directory);
  if (rate_of_factor(in.state.adjustment_factor).measured) {
    const char* clock = std::getenv("TKS_CLOCK");
    in.clock_name = clock != nullptr && std::string(clock) == "sim" ? "the simulated PC" : "this machine";
    in.now = read_now(in.clock_problem);
  }

  const ReportFigures figures = report_figures(in);
  int status = kReportDone;
  const bool report_on_stdout = o.svg_path != "-" && o.csv_path != "-";
  if (report_on_stdout && !write_stdout(o.json ? json_report(in, figures) : text_report(in, figures))) {
    return not_made(std::string("the report could not be written to standard output (") +
                    (errno != 0 ? std::strerror(errno) : "write error") + ").");
  }
  const auto output = [&](const std::string& path, const std::string& what, const std::string& contents) {
    if (path == "-") {
      if (!write_stdout(contents)) status = not_made("the " + what + " could not be written to standard output.");
      return;
    }
    if (const std::string problem = write_output(path, contents, tks_directory); !problem.empty()) {
      status = not_made("the " + what + " was not written: " + problem + ".");
    }
  };
  // The series, the picture and the table cost far more than the report on a long history: each
  // is made only when it is asked for.
  if (o.svg_path.empty() && o.csv_path.empty()) return status;
  const CorrectionSeries series =
      correction_series(in.history.entries, in.state.system_type, in.state.adjustment_factor);
  if (!o.svg_path.empty()) {
    ChartText text;
    text.title = "TICKSMITH: the clock's corrections in " + shown;
    if (figures.rate.measured) {
      char legend[96];
      std::snprintf(legend, sizeof legend, "factor %s (%+.3f ppm)",
                    grouped_number(in.state.adjustment_factor, 0).c_str(), figures.rate.gain_ppm);
      text.factor_legend = legend;
    }
    output(o.svg_path, "picture", svg_chart(in.history.entries, series, text));
  }
  if (!o.csv_path.empty()) output(o.csv_path, "table", csv_table(in.history.entries, series));
  return status;
}

}  // namespace tks
