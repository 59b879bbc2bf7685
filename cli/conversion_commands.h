// `vellox expand` and `vellox compress`: one conversion, as the dialog runs it.
#pragma once

#include <cstdio>
#include <span>

#include "cli/command_table.h"

namespace vellox::cli {

// expand [-q] INPUT OUTPUT OFFSET. Messages go to `err`; returns the exit status.
int RunExpandCommand(const CommandUsage& command, std::span<const char* const> args,
                     const StandardStreams& streams);

// compress [-q] INPUT OUTPUT.
int RunCompressCommand(const CommandUsage& command, std::span<const char* const> args,
                       const StandardStreams& streams);

}  // namespace vellox::cli
