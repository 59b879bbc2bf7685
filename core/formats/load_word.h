// Eight bytes of input as one word, for the tests that look at eight positions at once.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vellox {

// The eight bytes at `bytes`, the first in the lowest.
inline std::uint64_t LoadWord(const unsigned char* bytes) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // One load instead of eight, even unoptimised.
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (unsigned i = 8; i-- > 0;) word = (word << 8) | bytes[i];
  }
  return word;
}

}  // namespace vellox
