// Reading the words of a command's options.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vellox::cli {

// What the words of a command asked for.
enum class ParseResult { Ready, Help, Usage };

// A count in decimal digits only: no sign, no blank, nothing after it.
bool ParseCount(std::string_view text, std::uint64_t* count);

// True when `args[*index]` is option `name`, given as "NAME VALUE" or "NAME=VALUE". Then
// `*value` is the value (nullopt when NAME is the last word) and `*index` the word that
// held it.
bool MatchValueOption(std::span<const char* const> args, std::size_t* index, std::string_view name,
                      std::optional<std::string_view>* value);

}  // namespace vellox::cli
