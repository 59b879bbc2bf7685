// `vellox compress`: the whole input deflated into one zlib stream, at a chosen level and
// on as many threads as asked for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/option_words.h"
#include "convert/stream_writers.h"

namespace vellox::cli {

// The most threads --jobs takes: each holds four blocks and a deflater, about 0.8 MiB.
inline constexpr std::uint64_t kMostJobs = 128;

struct CompressCommand {
  std::string input;
  std::string output;
  int level = -1;     // --level; -1 is zlib's default, level 6
  unsigned jobs = 1;  // --jobs; 0 is every CPU the process may use
};

// Reads the words of a compress command, `args[0]` being its name. Options may stand
// anywhere before "--"; after it every word is a path.
ParseResult ParseCompressCommand(std::span<const char* const> args, CompressCommand* command);

// How to deflate for `command`: one thread makes today's stream; more, or 0 for every
// CPU, cut it into blocks, whose stream is the same for any number of threads.
DeflateSettings SettingsFor(const CompressCommand& command);

}  // namespace vellox::cli
