// The output path that a drop or an input browse proposes for an input path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellox::ui {

// The longest input path that is kept whole: a 516-byte copy with its NUL.
inline constexpr std::size_t kLongestDerivedInput = 515;

// The input path, cut to 515 bytes, with ".log" appended; nothing else: no extension is
// replaced, and a name that already ends in ".log" gets a second one.
std::string DeriveOutputName(std::string_view inputPath);

}  // namespace vellox::ui
