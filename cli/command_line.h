// The `vellox` command line: argument words in, an exit status out.
#pragma once

#include <cstdio>
#include <span>

#include "res/message_catalog.h"

namespace vellox::cli {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Where a command prints, and how.
struct Console {
  std::FILE* out;  // listings, paths written, help and version
  std::FILE* err;  // messages
  Language language = Language::English;
  // Scan and extract end with a summary line on `err`, as on a terminal.
  bool summary = false;
};

// Runs the command named by `args` (without the program name).
int DispatchCommandLine(std::span<const char* const> args, const Console& console);

}  // namespace vellox::cli
