// Reading the words of a command's options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vellox::cli {

// What the words of a command asked for.
enum class ParseResult { Ready, Help, Usage };

// Takes the option at `args[*index]` (moving `*index` onto its value, if it has one);
// false for an option it does not know or a value it does not accept.
using OptionTaker = std::function<bool(std::size_t* index)>;

// Reads the words after a command's name (`args[0]`): options may stand anywhere before
// "--" and go to `takeOption`, "--help" asks for help, every other word is a path.
ParseResult ReadCommandWords(std::span<const char* const> args, const OptionTaker& takeOption,
                             std::vector<std::string_view>* paths);

// A count in decimal digits only: no sign, no blank, nothing after it.
bool ParseCount(std::string_view text, std::uint64_t* count);

// True when `args[*index]` is option `name`, given as "NAME VALUE" or "NAME=VALUE". Then
// `*value` is the value (nullopt when NAME is the last word) and `*index` the word that
// held it.
bool MatchValueOption(std::span<const char* const> args, std::size_t* index, std::string_view name,
                      std::optional<std::string_view>* value);

}  // namespace vellox::cli
