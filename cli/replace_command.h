// `vellox replace`: an edited stream put back into its own slot of a file.
#pragma once

#include <span>

#include "cli/command_table.h"

namespace vellox::cli {

// replace [--dry-run] [--in-place] INPUT OFFSET DATA [OUTPUT]: OUTPUT is there exactly
// when --in-place is not. A dry run prints what it would do on `out`; a real run reports
// on `err` which attempt fitted and how much padding it took. Returns the exit status.
int RunReplaceCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams);

}  // namespace vellox::cli
