// The comparison behind FirstAlteredArgument on Windows, apart from where the two lists come
// from.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace vellox::cli {

// The position of the first of `args` that is not exactly the ANSI code page's form of the
// wide argument at the same position; a missing wide argument counts as a difference.
std::optional<std::size_t> FirstArgumentNotMatching(std::span<const char* const> args,
                                                    std::span<const wchar_t* const> wideArgs);

}  // namespace vellox::cli
