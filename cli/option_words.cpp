#include "cli/option_words.h"

#include <charconv>

namespace vellox::cli {

bool ParseCount(std::string_view text, std::uint64_t* count) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *count);
  return !text.empty() && error == std::errc{} && stop == end;
}

bool MatchValueOption(std::span<const char* const> args, std::size_t* index, std::string_view name,
                      std::optional<std::string_view>* value) {
  const std::string_view word = args[*index];
  if (word == name) {
    *value = ++*index < args.size() ? std::optional<std::string_view>(args[*index]) : std::nullopt;
    return true;
  }
  if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
    *value = word.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace vellox::cli
