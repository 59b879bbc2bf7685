// What deflate and zlib fix, and the judge's own bounds that follow from them.
#pragma once

#include <cstdint>
#include <limits>

namespace vellox {

constexpr std::uint32_t kWindow = 32768;  // zlib's window, whatever the header's CINFO says
constexpr std::uint32_t kMaxMatch = 258;
// The decoding buffer: two windows, and room for a match that starts just before their end.
constexpr std::uint32_t kBufferBytes = 2 * kWindow + kMaxMatch;
constexpr std::uint32_t kCopySlack = 16;  // what a match copied in steps writes past it
constexpr unsigned kMaxCodeBits = 15;
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kNoReach = std::numeric_limits<std::int64_t>::min() / 2;

}  // namespace vellox
