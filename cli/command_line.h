// The `vellox` command line: argument words in, an exit status out.
#pragma once

#include <cstdio>
#include <span>

#include "res/message_catalog.h"

namespace vellox::cli {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs the command named by `args` (without the program name). Messages go to `err`, in
// `language`, help and version to `out`; an INPUT of "-" is read from `in`.
int DispatchCommandLine(std::span<const char* const> args, std::FILE* out, std::FILE* err,
                        std::FILE* in = stdin, Language language = Language::English);

}  // namespace vellox::cli
