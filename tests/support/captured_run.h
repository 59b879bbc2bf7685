// The command line run in-process, with what it prints captured.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "res/message_catalog.h"

namespace vellox::testing {

// All that `file` holds, read from its start; the file is closed.
std::string ContentsAndClose(std::FILE* file);

struct CapturedRun {
  int status;
  std::string out;
  std::string err;
};

// Runs `vellox ARGS...` in `language` with stdout and stderr going to temporary files, and
// standard input reading `input`.
CapturedRun RunCaptured(const std::vector<const char*>& args, const std::string& input = "",
                        Language language = Language::English);

// The ASCII words of a Japanese message that are none of what it may hold: `allowed` (the
// paths, options and operands it names), the names vellox, zlib and zopfli, numbers
// (decimal or hexadecimal, with or without 0x) and zlib settings as scan --recipe writes
// them (9/8/15/default). A word is a run of letters, digits and the characters of paths and
// options ("-", "_", ".", "/").
std::vector<std::string> StrayAsciiWords(std::string text, const std::vector<std::string>& allowed);

// The lines of `err` before the usage line that ends a usage error, without their newlines.
std::string BeforeUsageLine(const std::string& err);

}  // namespace vellox::testing
