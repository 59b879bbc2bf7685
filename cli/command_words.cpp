/*
 * Turns a command's words into options and operands, and those into checked values.
 * SplitCommandWords comes first and fills a CommandWords, which the operand checks and the option
 * readers then take as input. Refusals come back as UsageError values rather than printed text, so
 * the caller decides when to report them. Names, values and operands are views into the arguments
 * and the command's table row, so both must outlive the results.
 */
#include "cli/command_words.h"

#include <algorithm>
#include <charconv>

#include "cli/standard_stream_files.h"
#include "core/files/cpu_count.h"

namespace vellox::cli {
namespace {

// Sixteen digits of four bits fill a 64-bit offset exactly, so a text within this limit cannot
// overflow it.
constexpr std::size_t kMostDigits = 16;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The operands' names as the usage line gives them, without brackets and dots:
// "INPUT OFFSET DATA [OUTPUT]" is INPUT, OFFSET, DATA, OUTPUT.
std::vector<std::string_view> OperandNames(const CommandUsage& command) {
  std::vector<std::string_view> names;
  std::string_view rest = command.operands;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    std::string_view name = rest.substr(0, end);
    // The last name has no space after it, so the step past the space is capped at what is left.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (name.starts_with('[')) name = name.substr(1, name.size() - 2);
    if (name.ends_with("...")) name.remove_suffix(3);
    names.push_back(name);
  }
  return names;
}

// The name of operand `index`; a command of INPUT... names each of its operands INPUT.
std::string_view OperandName(const CommandUsage& command, std::size_t index) {
  // The row must name at least one operand, since the last name is what a larger index falls back
  // on.
  const std::vector<std::string_view> names = OperandNames(command);
  return names[std::min(index, names.size() - 1)];
}

}  // namespace

bool CommandWords::Has(std::string_view longName) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const GivenOption& given) { return given.option->longName == longName; });
}

// On failure `count` may already hold the leading digits, as 12 from `12x`, so it means something
// only when the result is true.
bool ParseCount(std::string_view text, std::uint64_t* count) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *count);
  return !text.empty() && error == std::errc{} && stop == end;
}

CommandWords SplitCommandWords(const CommandUsage& command, std::span<const char* const> args) {
  CommandWords words;
  // Keeps the first error only, while the loop goes on, so a later --help is still seen.
  const auto refuse = [&words](UsageError error) {
    if (!words.error) words.error = error;
  };
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view word = args[i];
    // The length test sends a lone `-` and an empty word to the operands, and keeps word[0] from
    // reading an empty view.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      words.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // A long option's value may follow an '=', a short one's the letter itself (-j4).
    const bool isLong = word.starts_with("--");
    // `--min-size=5` gives nameEnd 10 and valueStart 11; `-j4` gives 2 for both, so `-j=4` would
    // carry the value `=4`. With npos the whole word is the name and valueStart goes unused.
    const std::size_t nameEnd = isLong            ? word.find('=')
                                : word.size() > 2 ? 2
                                                  : std::string_view::npos;
    const bool joined = nameEnd != std::string_view::npos;
    const std::size_t valueStart = isLong ? nameEnd + 1 : nameEnd;
    const std::string_view name = word.substr(0, nameEnd);
    const OptionUsage* option = FindOption(command, name);
    if (option == nullptr) {
      refuse({UsageProblem::UnknownOption, name});
    } else if (option->valueName.empty()) {
      if (joined) {
        refuse({UsageProblem::OptionTakesNoValue, name});
      } else if (option->longName == kHelpOption.longName) {
        words.help = true;
      } else {
        words.options.push_back({option, {}});
      }
    } else if (joined) {
      words.options.push_back({option, word.substr(valueStart)});
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, even `--` or another option, and ++i keeps
      // the loop from reading it again.
      words.options.push_back({option, args[++i]});
    } else {
      refuse({UsageProblem::OptionNeedsValue, name, option->valueName});
    }
  }
  return words;
}

std::optional<UsageError> OperandCountError(const CommandUsage& command, const CommandWords& words,
                                            std::optional<std::size_t> count) {
  const std::size_t given = words.operands.size();
  // With `INPUT OUTPUT OFFSET` and two operands given, index 2 names OFFSET as the missing one.
  if (given < count.value_or(1)) {
    return UsageError{UsageProblem::MissingOperand, OperandName(command, given)};
  }
  if (count && given > *count)
    return UsageError{UsageProblem::ExtraOperand, words.operands[*count]};
  return std::nullopt;
}

std::optional<UsageError> StandardStreamError(const CommandUsage& command,
                                              const CommandWords& words) {
  const auto dash = std::find(words.operands.begin(), words.operands.end(), kStandardStream);
  if (dash == words.operands.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(dash - words.operands.begin());
  return UsageError{UsageProblem::StandardStreamRefused, OperandName(command, index)};
}

std::optional<UsageError> ReadCountOption(const CommandWords& words, std::string_view longName,
                                          CountRange range, std::uint64_t* count) {
  // Every value given to this option is checked, not just the last: `--level 12 --level 3` is
  // refused for the 12.
  for (const GivenOption& given : words.options) {
    if (given.option->longName != longName) continue;
    std::uint64_t value = 0;
    if (!ParseCount(given.value, &value)) {
      return UsageError{UsageProblem::NotACount, longName, given.value};
    }
    if (value < range.least || value > range.most) {
      return UsageError{UsageProblem::CountOutOfRange, longName, given.value, range.least,
                        range.most};
    }
    *count = value;
  }
  return std::nullopt;
}

std::optional<UsageError> ReadDeflateSettings(const CommandWords& words,
                                              DeflateSettings* settings) {
  std::uint64_t level = 0;
  std::uint64_t jobs = 1;
  if (auto error = ReadCountOption(words, "--level", kLevelRange, &level)) return error;
  if (auto error = ReadCountOption(words, "--jobs", kCompressJobsRange, &jobs)) return error;
  // Without this test the initial 0 would replace the level already in `settings` when no --level
  // is given.
  if (words.Has("--level")) settings->level = static_cast<int>(level);
  if (jobs != 1) {
    settings->blockThreads = jobs == 0 ? UsableCpuCount() : static_cast<unsigned>(jobs);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ParseOffsetArgument(std::string_view text) {
  // `0x1F` becomes `1F` and reads as 31; a bare `0x` leaves nothing and is refused.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  // from_chars alone would take a sign or stop early; every byte must be a digit.
  for (const char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;
  }
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

}  // namespace vellox::cli
