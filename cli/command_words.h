// A command's words split into its options and its operands, and the values they carry
// read, each refusal as the reason that the usage error names.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "core/codec/stream_writers.h"

namespace vellox::cli {

enum class UsageProblem {
  NoCommand,              // nothing but the program's name
  UnknownOption,          // word: the option as given
  OptionTakesNoValue,     // word: the option, given with "=" or a joined value
  OptionNeedsValue,       // word: the option; value: the name of its value ("N")
  MissingOperand,         // word: the name of the first operand missing ("OUTPUT")
  ExtraOperand,           // word: the first operand too many
  StandardStreamRefused,  // word: the name of the operand given as "-"
  EmptyOperand,           // word: the name of the operand given as ""
  NotACount,              // word: the option; value: as given
  CountOutOfRange,        // word: the option; value: as given; least, most: what it takes
  BadOffset,              // value: the OFFSET as given
  NotFromTerminal,        // expand's INPUT "-" on a terminal
  NotToTerminal,          // compress's OUTPUT "-" on a terminal
};

struct UsageError {
  UsageProblem problem;
  std::string_view word = {};
  std::string_view value = {};
  std::uint64_t least = 0;
  std::uint64_t most = 0;
};

struct GivenOption {
  const OptionUsage* option;
  std::string_view value;  // empty for an option without a value
};

struct CommandWords {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string_view> operands;
  bool help = false;  // -h or --help stood before "--"
  // The first option unknown to the command, or given without its value or with one it
  // does not take.
  std::optional<UsageError> error;

  bool Has(std::string_view longName) const;
};

// Splits `args` (`args[0]` being the command's name) by the options of `command`. Options
// may stand anywhere before "--"; after it every word is an operand, and so is "-". A value
// follows its option as the next word or after "=" (`--min-size=5`).
CommandWords SplitCommandWords(const CommandUsage& command, std::span<const char* const> args);

// The usage error of operands other than `count` of them, naming the first one missing
// (by the command's usage line) or the first one too many. A `count` of nullopt asks for
// at least one.
std::optional<UsageError> OperandCountError(const CommandUsage& command, const CommandWords& words,
                                            std::optional<std::size_t> count);

// The usage error of the first operand that is "-", named as the usage line names it.
std::optional<UsageError> StandardStreamError(const CommandUsage& command,
                                              const CommandWords& words);

// A count in decimal digits only: no sign, no blank, nothing after it.
bool ParseCount(std::string_view text, std::uint64_t* count);

struct CountRange {
  std::uint64_t least = 0;
  std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
};

// Reads the last value given to option `longName` into `count`, which keeps its value when
// there is none; the usage error of the first value that is not a count within `range`.
std::optional<UsageError> ReadCountOption(const CommandWords& words, std::string_view longName,
                                          CountRange range, std::uint64_t* count);

// How `vellox compress` deflates: its --level and --jobs.
inline constexpr CountRange kLevelRange{0, 9};
// The most threads --jobs takes: each holds four blocks and a deflater, about 0.8 MiB.
inline constexpr CountRange kCompressJobsRange{0, 128};

// Reads into `settings` what the --level and --jobs of `words` ask for (the last of each
// given); the usage error of a value they do not take. No --jobs, or --jobs 1, is the
// one-pass stream of the dialog's Compress; more, or 0 for every CPU the process may use,
// cut the input into blocks, whose stream is the same for any number of threads.
std::optional<UsageError> ReadDeflateSettings(const CommandWords& words, DeflateSettings* settings);

// The OFFSET argument, more forgiving than the dialog's field.
// 1 to 16 hexadecimal digits, either case, most significant first, with or without a
// leading "0x" or "0X"; nothing else, not even a blank. Nullopt for any other text.
std::optional<std::uint64_t> ParseOffsetArgument(std::string_view text);

}  // namespace vellox::cli
