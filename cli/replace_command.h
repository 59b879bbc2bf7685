// `vellox replace`: an edited stream put back into its own slot of a file.
#pragma once

#include <cstdio>
#include <span>

#include "cli/stream_commands.h"
#include "convert/stream_replacement.h"

namespace vellox::cli {

// Reads `replace [--dry-run] [--in-place] INPUT OFFSET DATA [OUTPUT]`, `args[0]` being
// "replace": OUTPUT is there exactly when --in-place is not. Options may stand anywhere
// before "--".
ParseResult ParseReplaceCommand(std::span<const char* const> args, ReplaceRequest* request);

// Runs a parsed replacement. A dry run prints what it would do on `out`; a real one reports
// on `err` which attempt fitted and how much padding it took. Returns the exit status.
int RunReplaceCommand(const ReplaceRequest& request, std::FILE* out, std::FILE* err);

}  // namespace vellox::cli
