// Reading deflate's bits and copying its back-references, for the block decode.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/scan/judge/deflate_limits.h"
#include "core/scan/judge/huffman_table.h"

namespace vellox {

// Stored blocks of at most this many bytes between empty fixed blocks are passed with them.
constexpr std::uint32_t kTinyStored = 8;
constexpr std::uint32_t kNotTiny = std::numeric_limits<std::uint32_t>::max();

// The input bits from `bit` on, the first in the lowest: at least 57 of them, zeros past
// the end.
inline std::uint64_t LoadBits(const unsigned char* data, std::uint64_t length, std::uint64_t bit) {
  const std::uint64_t byte = bit >> 3;
  std::uint64_t word = 0;
  if (std::endian::native == std::endian::little && byte + 8 <= length) {
    std::memcpy(&word, data + byte, 8);
  } else {
    for (std::uint64_t i = std::min(length, byte + 8); i > byte; --i)
      word = (word << 8) | data[i - 1];
  }
  return word >> (bit & 7);
}

// A back-reference, and the bits its codes and their extra bits take.
struct Match {
  std::uint32_t length;
  std::uint32_t distance;
  unsigned bits;
};

// The bits after a length's code and extra bits, where its distance's code starts; `bits`
// start the length's code, and `entry` is its entry.
inline std::uint64_t DistanceBits(std::uint32_t entry, std::uint64_t bits) {
  return bits >> UsedBits(entry);
}

// The back-reference whose length's code has `entry`, its distance's `distanceEntry`, and
// whose bits start `bits`.
inline Match MatchOf(std::uint32_t entry, std::uint32_t distanceEntry, std::uint64_t bits) {
  return {ValueWithExtra(entry, bits), ValueWithExtra(distanceEntry, DistanceBits(entry, bits)),
          UsedBits(entry) + UsedBits(distanceEntry)};
}

// Copies at least `length` bytes, `kStep` at a time, each step from bytes already there.
template <std::uint32_t kStep>
void CopyInSteps(unsigned char* to, const unsigned char* from, std::uint32_t length) {
  std::uint32_t i = 0;
  do {
    std::memcpy(to + i, from + i, kStep);
    i += kStep;
  } while (i < length);
}

// Copies `length` (at least one) bytes from `distance` back to `to`, sixteen or eight at a
// time where a step does not overlap itself; the buffer has room after its end for the last
// step's excess.
inline void CopyMatch(unsigned char* to, std::uint32_t distance, std::uint32_t length) {
  const unsigned char* from = to - distance;
  if (distance >= 16) return CopyInSteps<16>(to, from, length);
  if (distance >= 8) return CopyInSteps<8>(to, from, length);
  for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];
}

// Where decoding a Huffman block has come to.
struct HuffmanDecodeState {
  std::uint64_t position;
  std::uint64_t produced;
  std::uint32_t buffered;
  std::uint64_t symbols = 0;
  std::int64_t farthest = kNoReach;  // the largest distance - produced in the block
  std::uint64_t tooFarBack = 0;      // distance - produced of a back-reference that failed
};

// The symbols of a block decoded the careful way before DecodeFast takes over.
constexpr unsigned kCarefulSymbols = 8;

// How DecodeFast stopped: at a symbol for the careful decoding, or at the block's end.
enum class FastEnd { Careful, Next, Failed };

// The most bits one symbol takes: a length's code and extra bits, a distance's.
constexpr unsigned kMostSymbolBits = 48;

}  // namespace vellox
