// The OFFSET argument of the command line, more forgiving than the dialog's field.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cli/command_table.h"

namespace vellox::cli {

// 1 to 16 hexadecimal digits, either case, most significant first, with or without a
// leading "0x" or "0X"; nothing else, not even a blank. Nullopt for any other text.
std::optional<std::uint64_t> ParseOffsetArgument(std::string_view text);

// Tells on `streams.err` that `text` is no offset, with the forms that are accepted, and
// returns the exit status of a usage error.
int OffsetUsageError(std::string_view text, const StandardStreams& streams);

}  // namespace vellox::cli
