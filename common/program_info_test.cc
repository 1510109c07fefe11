#include "common/program_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace tks {
namespace {

TEST(ProgramInfo, OnlyAWholeTailOfOneOptionIsARequest) {
  const std::pair<const char*, InfoRequest> cases[] = {
      {"--help", InfoRequest::kHelp},
      {"-h", InfoRequest::kHelp},
      {"--version", InfoRequest::kVersion},
      {"  --help ", InfoRequest::kHelp},
      {" --version", InfoRequest::kVersion},
      // Everything else keeps its meaning: the interactive program, Auto mode, tksmodem's call.
      {"", InfoRequest::kNone},
      {"A", InfoRequest::kNone},
      {"--help A", InfoRequest::kNone},
      {"A --help", InfoRequest::kNone},
      {"--version --help", InfoRequest::kNone},
      {"-h -h", InfoRequest::kNone},
      {"--HELP", InfoRequest::kNone},
      {"-H", InfoRequest::kNone},
      {"-help", InfoRequest::kNone},
      {"help", InfoRequest::kNone},
      {"--help=1", InfoRequest::kNone},
      {"-v", InfoRequest::kNone},
      {"--", InfoRequest::kNone},
      {"--versio", InfoRequest::kNone},
  };
  for (const auto& [tail, request] : cases) EXPECT_EQ(info_request(tail), request) << "[" << tail << "]";
}

std::string written(InfoRequest request) {
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(answer_info_request(request, "prog", "usage: prog\nmore\n", "prog 1.0", out), 0);
  std::rewind(out);
  std::string text;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

TEST(ProgramInfo, HelpIsTheUsageAndVersionOneLine) {
  EXPECT_EQ(written(InfoRequest::kHelp), "usage: prog\nmore\n");
  EXPECT_EQ(written(InfoRequest::kVersion), "prog 1.0\n");
}

TEST(ProgramInfo, AnOutputThatTakesNothingIsAFailure) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  testing::internal::CaptureStderr();
  const int status = answer_info_request(InfoRequest::kHelp, "prog", "usage: prog\n", "prog 1.0", full);
  const std::string error = testing::internal::GetCapturedStderr();
  std::fclose(full);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(error, "prog: the text could not be written to standard output (No space left on device).\n");
}

TEST(ProgramInfo, AWordBeginningWithTwoDashesRefusesATailThatIsNoQuestion) {
  const std::pair<const char*, const char*> cases[] = {
      // Refused: an option no program here knows, or a question beside other words.
      {"--hlep", "--hlep"},
      {"  --hlep  ", "--hlep"},
      {"A --force", "--force"},
      {"x --y --z", "--y"},
      {"--help A", "--help"},
      {"A --help", "--help"},
      {"--version --help", "--version"},
      {"--", "--"},
      {"--help=1", "--help=1"},
      {"--HELP", "--HELP"},
      {"--versio", "--versio"},
      // Kept: the questions themselves, and every tail without such a word, whatever it meant.
      {"--help", ""},
      {" --version ", ""},
      {"-h", ""},
      {"", ""},
      {"A", ""},
      {" a ", ""},
      {"Auto", ""},
      {"A X", ""},
      {"-A", ""},
      {"-h -h", ""},
      {"-help", ""},
      {"x-- y", ""},
  };
  for (const auto& [tail, word] : cases) EXPECT_EQ(refused_option(tail), word) << "[" << tail << "]";
}

std::string refusal(std::string_view option, const char* usage, int& status) {
  std::FILE* err = std::tmpfile();
  status = refuse_option("prog", option, usage, err);
  std::rewind(err);
  std::string text;
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) text += static_cast<char>(c);
  std::fclose(err);
  return text;
}

TEST(ProgramInfo, ARefusalSaysWhyAndHowTheProgramIsUsed) {
  const char* usage = "usage: prog       one thing\n       prog --help\n\nWhat prog is for.\n\nExit status: ...\n";
  int status = 0;
  EXPECT_EQ(refusal("--hlep", usage, status),
            "prog: unknown option \"--hlep\"\nusage: prog       one thing\n       prog --help\n");
  EXPECT_EQ(status, kExitUsage);
  EXPECT_EQ(refusal("--help", usage, status),
            "prog: \"--help\" takes no other arguments\nusage: prog       one thing\n       prog --help\n");
  // A usage of one paragraph is its own synopsis.
  EXPECT_EQ(refusal("--", "usage: prog\n", status), "prog: unknown option \"--\"\nusage: prog\n");
}

TEST(ProgramInfo, ARefusalToTheJournalIsAnError) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  struct stat st {};
  ASSERT_EQ(::fstat(fileno(err), &st), 0);
  const char* saved = std::getenv("JOURNAL_STREAM");
  const std::string kept = saved != nullptr ? saved : "";
  ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  refuse_option("prog", "--hlep", "usage: prog\n", err);
  if (saved != nullptr) {
    ::setenv("JOURNAL_STREAM", kept.c_str(), 1);
  } else {
    ::unsetenv("JOURNAL_STREAM");
  }
  std::rewind(err);
  std::string text;
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) text += static_cast<char>(c);
  std::fclose(err);
  EXPECT_EQ(text, "<3>prog: unknown option \"--hlep\"\nusage: prog\n");
}

}  // namespace
}  // namespace tks
