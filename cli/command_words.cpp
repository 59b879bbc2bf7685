/*
 * Turns a command's raw words into options matched against its table row and operands in their
 * given order. SplitCommandWords makes a single pass and records bad input in the malformed flag
 * rather than stopping, so callers must test that flag before using the rest. The results are
 * views into args, whose strings must outlive them.
 */
#include "cli/command_words.h"

#include <algorithm>
#include <charconv>

namespace vellox::cli {

bool CommandWords::Has(std::string_view longName) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const GivenOption& given) { return given.option->longName == longName; });
}

bool ParseCount(std::string_view text, std::uint64_t* count) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *count);
  // "12x" stops before the end and a number above 64 bits sets error, so both are refused. For
  // "12x" *count has already become 12, so use it only after true.
  return !text.empty() && error == std::errc{} && stop == end;
}

CommandWords SplitCommandWords(const CommandUsage& command, std::span<const char* const> args) {
  CommandWords words;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view word = args[i];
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
    // "--min-size=5" gives nameEnd 10 and its value starts at 11; "-j4" gives 2 and 2.
    const std::size_t nameEnd = isLong            ? word.find('=')
                                : word.size() > 2 ? 2
                                                  : std::string_view::npos;
    const bool joined = nameEnd != std::string_view::npos;
    const std::size_t valueStart = isLong ? nameEnd + 1 : nameEnd;
    const OptionUsage* option = FindOption(command, word.substr(0, nameEnd));
    if (option == nullptr) {
      words.malformed = true;
    } else if (option->valueName.empty()) {
      if (joined) {
        words.malformed = true;
      } else if (option->longName == kHelpOption.longName) {
        words.help = true;
      } else {
        words.options.push_back({option, {}});
      }
    } else if (joined) {
      words.options.push_back({option, word.substr(valueStart)});
    } else if (i + 1 < args.size()) {
      // Takes the next word whatever it looks like, even "--" or another option.
      words.options.push_back({option, args[++i]});
    } else {
      words.malformed = true;
    }
  }
  return words;
}

}  // namespace vellox::cli
