// tksreport: a report of the clock's rate, its adjustments and their history, from the files of
// a TKS directory; optionally a picture (--svg) and a table (--csv) of the corrections.
#include <string>
#include <vector>

#include "report/report_program.h"

int main(int argc, char** argv) { return tks::run_tksreport(std::vector<std::string>(argv + 1, argv + argc)); }
