/*
 * Runs the command line in-process over temporary files and returns its status with the text it
 * wrote to each stream.
 */
#include "tests/support/captured_run.h"

#include "cli/command_line.h"

namespace vellox::testing {

std::string ContentsAndClose(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // `c` is an int so that a byte of 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

CapturedRun RunCaptured(const std::vector<const char*>& args, const std::string& input,
                        Language language) {
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // A stream just written to must be repositioned before it is read.
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = cli::DispatchCommandLine(args, out, err, in, language);
  std::fclose(in);
  return {status, ContentsAndClose(out), ContentsAndClose(err)};
}

}  // namespace vellox::testing
