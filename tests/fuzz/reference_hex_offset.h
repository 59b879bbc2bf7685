// An offset parser written apart from ParseHexOffset, for the fuzz targets to compare with.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/formats/hex_offset.h"

namespace vellox::fuzz {

inline constexpr std::size_t kOffsetDigits = 8;

// The value of the first eight bytes of `text` when all are hex digits (std::from_chars
// takes no sign, prefix or blank for an unsigned type), else none.
inline std::optional<std::uint32_t> ReferenceHexOffset(const char* text) {
  if (std::strlen(text) < kOffsetDigits) return std::nullopt;
  std::uint32_t value = 0;
  const std::from_chars_result result = std::from_chars(text, text + kOffsetDigits, value, 16);
  if (result.ec != std::errc() || result.ptr != text + kOffsetDigits) return std::nullopt;
  return value;
}

}  // namespace vellox::fuzz
