// A command's words split into its options and its operands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "core/codec/stream_writers.h"

namespace vellox::cli {

struct GivenOption {
  const OptionUsage* option;
  std::string_view value;  // empty for an option without a value
};

struct CommandWords {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string_view> operands;
  bool help = false;       // -h or --help stood before "--"
  bool malformed = false;  // an option unknown to the command, or one without its value

  bool Has(std::string_view longName) const;
};

// Splits `args` (`args[0]` being the command's name) by the options of `command`. Options
// may stand anywhere before "--"; after it every word is an operand, and so is "-". A value
// follows its option as the next word or after "=" (`--min-size=5`).
CommandWords SplitCommandWords(const CommandUsage& command, std::span<const char* const> args);

// A count in decimal digits only: no sign, no blank, nothing after it.
bool ParseCount(std::string_view text, std::uint64_t* count);

// How `vellox compress` deflates: its --level and --jobs.
inline constexpr std::uint64_t kHighestLevel = 9;
// The most threads --jobs takes: each holds four blocks and a deflater, about 0.8 MiB.
inline constexpr std::uint64_t kMostJobs = 128;

// The settings that the --level and --jobs of `words` ask for (the last of each given),
// or nullopt for a value they do not take. No --jobs, or --jobs 1, is the one-pass stream
// of the dialog's Compress; more, or 0 for every CPU the process may use, cut the input
// into blocks, whose stream is the same for any number of threads.
std::optional<DeflateSettings> DeflateSettingsFrom(const CommandWords& words);

// The OFFSET argument, more forgiving than the dialog's field.
// 1 to 16 hexadecimal digits, either case, most significant first, with or without a
// leading "0x" or "0X"; nothing else, not even a blank. Nullopt for any other text.
std::optional<std::uint64_t> ParseOffsetArgument(std::string_view text);

// Tells on `streams.err` that `text` is no offset, with the forms that are accepted, and
// returns the exit status of a usage error.
int OffsetUsageError(std::string_view text, const StandardStreams& streams);

}  // namespace vellox::cli
