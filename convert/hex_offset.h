#pragma once

#include <cstdint>
#include <string>

namespace vellox {

inline constexpr std::uint32_t kBadHexOffset = 0xFFFFFFFF;

// The value of the first eight bytes of `text` read as hexadecimal digits, most
// significant first, either case. Returns kBadHexOffset when any of those bytes is not a
// digit (a shorter text fails at its terminating NUL). Later bytes are never read.
std::uint32_t ParseHexOffset(const char* text);

// `offset` as the eight upper-case hexadecimal digits that ParseHexOffset reads back.
std::string FormatHexOffset(std::uint32_t offset);

}  // namespace vellox
