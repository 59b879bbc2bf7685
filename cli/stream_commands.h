// `vellox scan` and `vellox extract`: finding the streams of a file, and writing them out.
#pragma once

#include <cstdio>
#include <span>

#include "cli/command_table.h"

namespace vellox::cli {

// scan [--min-size N] [--damaged] [--json] [--recipe] INPUT...: the listing goes to `out`,
// messages to `err`, and on a terminal a summary line at the end. Returns the exit status.
int RunScanCommand(const CommandUsage& command, std::span<const char* const> args,
                   const StandardStreams& streams);

// extract [--min-size N] [--force] [--damaged] INPUT DIR: the path of each file written
// goes to `out`.
int RunExtractCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams);

}  // namespace vellox::cli
