// `vellox scan` and `vellox extract`: finding the streams of a file, and writing them out.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "convert/stream_scanner.h"

namespace vellox::cli {

struct StreamCommand {
  bool extract = false;             // extract INPUT DIR; else scan INPUT...
  std::vector<std::string> inputs;  // one for extract
  std::string folder;
  ScanOptions options;
  bool json = false;   // scan --json
  bool force = false;  // extract --force
};

enum class ParseResult { Ready, Help, Usage };

// Reads the words of a scan or extract command, `args[0]` being its name. Options may
// stand anywhere before "--"; after it every word is a path.
ParseResult ParseStreamCommand(std::span<const char* const> args, StreamCommand* command);

// Runs a parsed command: listings and the paths written go to the console's `out`,
// messages to its `err`. Returns the exit status.
int ScanOrExtract(const StreamCommand& command, const Console& console);

}  // namespace vellox::cli
