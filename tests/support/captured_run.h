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

}  // namespace vellox::testing
