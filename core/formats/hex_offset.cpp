#include "core/formats/hex_offset.h"

#include <cinttypes>
#include <cstdio>

namespace vellox {
namespace {

constexpr int kNotADigit = -1;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return kNotADigit;
}

}  // namespace

std::optional<std::uint32_t> ParseHexOffset(const char* text) {
  std::uint32_t value = 0;
  for (int pair = 0; pair < 4; ++pair) {
    // Stop at a failing pair before looking further, so a short text is never overrun.
    const int high = HexDigitValue(text[2 * pair]);
    if (high == kNotADigit) return std::nullopt;
    const int low = HexDigitValue(text[2 * pair + 1]);
    if (low == kNotADigit) return std::nullopt;
    value = (value << 8) | static_cast<std::uint32_t>(high * 16 + low);
  }
  return value;
}

std::optional<std::uint32_t> ParseStreamOffset(const std::string& text, std::uint64_t size) {
  constexpr std::size_t kLongestOffsetText = 8;
  if (text.size() > kLongestOffsetText) return std::nullopt;
  const std::optional<std::uint32_t> value = ParseHexOffset(text.c_str());
  if (!value) return std::nullopt;
  return StreamOffsetWithin(*value, size);
}

std::optional<std::uint32_t> StreamOffsetWithin(std::uint64_t offset, std::uint64_t size) {
  if (offset > size || offset > UINT32_MAX) return std::nullopt;
  // The header test reads two bytes at the offset; on a non-empty file an offset that
  // leaves fewer is refused here rather than read past the end.
  if (size != 0 && size - offset < 2) return std::nullopt;
  return static_cast<std::uint32_t>(offset);
}

std::string FormatHexOffset(std::uint64_t offset) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*" PRIX64, offset <= UINT32_MAX ? 8 : 16, offset);
  return text;
}

}  // namespace vellox
