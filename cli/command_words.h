// A command's words split into its options and its operands.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cli/command_table.h"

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

}  // namespace vellox::cli
