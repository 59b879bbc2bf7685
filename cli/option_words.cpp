/*
 * Sorts the words of a command into options and paths, and offers the parsers an option taker
 * needs. The index is shared: whoever consumes an option's value moves it, and the loop steps on
 * from there.
 */
#include "cli/option_words.h"

#include <charconv>

namespace vellox::cli {

ParseResult ReadCommandWords(std::span<const char* const> args, const OptionTaker& takeOption,
                             std::vector<std::string_view>* paths) {
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view word = args[i];
    // A lone "-" is shorter than two characters and so counts as a path.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      paths->push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help") {
      return ParseResult::Help;
    } else if (!takeOption(&i)) {
      return ParseResult::Usage;
    }
  }
  return ParseResult::Ready;
}

bool ParseCount(std::string_view text, std::uint64_t* count) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *count);
  // For "12x" the conversion succeeds but stops at the x, so the text is refused, though *count
  // already holds 12.
  return !text.empty() && error == std::errc{} && stop == end;
}

bool MatchValueOption(std::span<const char* const> args, std::size_t* index, std::string_view name,
                      std::optional<std::string_view>* value) {
  const std::string_view word = args[*index];
  if (word == name) {
    *value = ++*index < args.size() ? std::optional<std::string_view>(args[*index]) : std::nullopt;
    return true;
  }
  // The "=" test keeps a longer option that merely begins with `name` from matching. "NAME=" gives
  // an empty value, not nullopt.
  if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
    *value = word.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace vellox::cli
