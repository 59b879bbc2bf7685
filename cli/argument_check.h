// Arguments as the program received them, against the command line that was typed. On
// Windows the runtime passes the command line through the ANSI code page, which turns a
// character it lacks into another one (é into e), so an argument could name another file.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace vellox::cli {

// The position in `args` (the arguments after the program name) of the first one that is not
// exactly what was typed, or nullopt when all are.
std::optional<std::size_t> FirstAlteredArgument(std::span<const char* const> args);

}  // namespace vellox::cli
