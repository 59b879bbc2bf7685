// Deflate's Huffman codes as decoding tables whose entries say all a symbol stands for.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/formats/load_word.h"
#include "core/scan/judge/deflate_limits.h"

namespace vellox {

// ---- Huffman codes, refused where zlib's inflate refuses them ------------------------------

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A decoding table's entry says all a symbol stands for, so that the decoder needs no
// further look-up: the bits it takes (its code's and the extra bits after it), the code's
// alone, a kind and a value (a literal's byte, the base of a length or a distance, a code
// length's symbol). Both bit counts are six-bit fields at the foot of a byte, as a shift
// takes its count: shifting the input by an entry shifts it past the symbol, and by the
// entry's second byte past its code.
constexpr std::uint32_t kSixBits = 63;
constexpr unsigned kCodeBitsShift = 8;
constexpr unsigned kValueShift = 16;
constexpr std::uint32_t kLiteral = 1u << 6;
constexpr std::uint32_t kEndOfBlock = 1u << 7;
// No code starts so, or its symbol is one zlib refuses (lengths 286 and 287, distances 30
// and 31, which only the fixed codes have).
constexpr std::uint32_t kRefused = 1u << 14;
constexpr std::uint32_t kLongCode = 1u << 15;  // longer than the root table: decoded apart

constexpr unsigned UsedBits(std::uint32_t entry) { return entry & kSixBits; }
constexpr unsigned CodeBits(std::uint32_t entry) { return (entry >> kCodeBitsShift) & kSixBits; }
constexpr std::uint32_t ValueOf(std::uint32_t entry) { return entry >> kValueShift; }
// What a code of `length` bits adds to its symbol's meaning.
constexpr std::uint32_t CodeOfLength(unsigned length) { return length << kCodeBitsShift | length; }

// The lowest `count` of `bits`, by a look-up rather than a shift, a negation and a mask;
// any count an entry's field can hold.
constexpr std::array<std::uint32_t, kSixBits + 1> kLowMasks = [] {
  std::array<std::uint32_t, kSixBits + 1> masks{};
  for (unsigned count = 0; count < masks.size(); ++count)
    masks[count] = count < 32 ? (1u << count) - 1 : ~0u;
  return masks;
}();
constexpr std::uint32_t LowBits(std::uint64_t bits, unsigned count) {
  return static_cast<std::uint32_t>(bits) & kLowMasks[count];
}
// The value of the symbol whose entry is `entry` and whose bits start `bits`: its base and
// the extra bits after its code.
constexpr std::uint32_t ValueWithExtra(std::uint32_t entry, std::uint64_t bits) {
  return ValueOf(entry) + (LowBits(bits, UsedBits(entry)) >> CodeBits(entry));
}

constexpr std::uint32_t Based(std::uint32_t base, unsigned extra) {
  return base << kValueShift | extra;
}

constexpr std::array<std::uint32_t, 288> kLiteralMeanings = [] {
  std::array<std::uint32_t, 288> meanings{};
  for (std::uint32_t symbol = 0; symbol < 256; ++symbol)
    meanings[symbol] = kLiteral | symbol << kValueShift;
  meanings[256] = kEndOfBlock;
  for (unsigned i = 0; i < kLengthBase.size(); ++i)
    meanings[257 + i] = Based(kLengthBase[i], kLengthExtra[i]);
  meanings[286] = meanings[287] = kRefused;
  return meanings;
}();

constexpr std::array<std::uint32_t, 32> kDistanceMeanings = [] {
  std::array<std::uint32_t, 32> meanings{};
  for (unsigned i = 0; i < kDistanceBase.size(); ++i)
    meanings[i] = Based(kDistanceBase[i], kDistanceExtra[i]);
  meanings[30] = meanings[31] = kRefused;
  return meanings;
}();

constexpr std::array<std::uint32_t, 19> kCodeLengthMeanings = [] {
  std::array<std::uint32_t, 19> meanings{};
  for (std::uint32_t symbol = 0; symbol < meanings.size(); ++symbol)
    meanings[symbol] = symbol << kValueShift;
  return meanings;
}();

enum class Incomplete { Refused, SingleCodeAllowed };

// A canonical Huffman code, decoded by a table of its first kTableBits bits.
template <unsigned kTableBits>
class HuffmanTable {
 public:
  static constexpr std::uint32_t kTableMask = (1u << kTableBits) - 1;

  // Takes `count` code lengths, and what each symbol stands for. Returns false for an
  // over-subscribed set, an empty one, or an incomplete one unless `incomplete` allows a
  // set of one code of one bit.
  bool Build(const std::uint8_t* lengths, const std::uint32_t* meanings, unsigned count,
             Incomplete incomplete, bool allowEmpty) {
    CountLengths(lengths, count);
    unsigned longest = kMaxCodeBits;
    while (longest > 0 && counts_[longest] == 0) --longest;
    if (longest == 0) {
      root_.fill(kRefused);
      return allowEmpty;
    }
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
      left = 2 * left - counts_[length];
      if (left < 0) return false;
    }
    if (left > 0 && !(incomplete == Incomplete::SingleCodeAllowed && longest == 1)) return false;

    // Symbols without a code go after those with one, so that placing them takes no test,
    // and eight of them together are passed at once.
    std::array<std::uint16_t, kMaxCodeBits + 1> offsets{};
    for (unsigned length = 1; length < kMaxCodeBits; ++length)
      offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts_[length]);
    offsets[0] = static_cast<std::uint16_t>(offsets[kMaxCodeBits] + counts_[kMaxCodeBits]);
    const auto place = [&](unsigned symbol) {
      sorted_[offsets[lengths[symbol]]++] = meanings[symbol] + CodeOfLength(lengths[symbol]);
    };
    for (unsigned symbol = 0; symbol < count; symbol += 8) {
      const unsigned end = std::min(symbol + 8, count);
      if (end - symbol == 8 && LoadWord(lengths + symbol) == 0) continue;
      for (unsigned i = symbol; i < end; ++i) place(i);
    }
    FillRoot(longest);
    return true;
  }

  // The entry of the code that starts `bits` (the next input bits, first in the lowest).
  std::uint32_t Decode(std::uint64_t bits) const {
    const std::uint32_t entry = Root(bits);
    if ((entry & kLongCode) != 0) [[unlikely]]
      return DecodeLong(bits);
    return entry;
  }
  // The entry of the code that starts `bits`, or kLongCode.
  std::uint32_t Root(std::uint64_t bits) const {
    return root_[static_cast<std::size_t>(bits & kTableMask)];
  }

 private:
  // Neighbouring symbols mostly have the same length: counted in one place, each count
  // would wait for its own last store. Four places take turns.
  void CountLengths(const std::uint8_t* lengths, unsigned count) {
    constexpr unsigned kPlaces = 4;
    std::array<std::array<std::uint16_t, kMaxCodeBits + 1>, kPlaces> counts{};
    // Eight symbols without a code count for nothing: they are passed at once.
    unsigned symbol = 0;
    for (; count - symbol >= 8; symbol += 8) {
      if (LoadWord(lengths + symbol) == 0) continue;
      for (unsigned i = symbol; i < symbol + 8; ++i) ++counts[i % kPlaces][lengths[i]];
    }
    for (; symbol < count; ++symbol) ++counts[symbol % kPlaces][lengths[symbol]];
    for (unsigned length = 1; length <= kMaxCodeBits; ++length)
      counts_[length] = static_cast<std::uint16_t>(counts[0][length] + counts[1][length] +
                                                   counts[2][length] + counts[3][length]);
    counts_[0] = 0;
  }

  // The table of the first kTableBits bits, grown a length at a time: each doubling copies
  // the shorter codes' entries into the new half, where they repeat. The codes go in
  // canonical order, their bits reversed as they are read, and the reversed code is
  // counted up as it stands.
  void FillRoot(unsigned longest) {
    root_[0] = root_[1] = kRefused;  // what an incomplete set of one code leaves
    unsigned reversed = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= std::max(longest, kTableBits); ++length) {
      if (length > 1 && length <= kTableBits)
        std::copy_n(root_.begin(), 1u << (length - 1), root_.begin() + (1u << (length - 1)));
      for (unsigned k = 0; k < counts_[length]; ++k, ++index) {
        root_[reversed & kTableMask] = length <= kTableBits ? sorted_[index] : kLongCode;
        reversed = NextReversed(reversed, length);
      }
    }
  }

  // The code after `reversed`, both `length` bits long and read from the lowest bit.
  static unsigned NextReversed(unsigned reversed, unsigned length) {
    const unsigned free = ~reversed & ((1u << length) - 1);
    const unsigned bit = std::bit_floor(free);
    return (reversed & (bit - 1)) | bit;
  }

  // Codes longer than the table: canonical decoding, a bit at a time.
  std::uint32_t DecodeLong(std::uint64_t bits) const {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length, bits >>= 1) {
      code |= static_cast<int>(bits & 1);
      const int count = counts_[length];
      if (code - count < first) return sorted_[static_cast<unsigned>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return kRefused;
  }

  std::array<std::uint32_t, 1u << kTableBits> root_{};
  std::array<std::uint16_t, kMaxCodeBits + 1> counts_{};
  std::array<std::uint32_t, 288> sorted_{};  // the entries in canonical order
};

// Literal and length codes, and distance codes.
using Huffman = HuffmanTable<10>;
// The code-length code's codes are at most seven bits long: its table takes them all.
using CodeLengthCodes = HuffmanTable<7>;

// A block's two codes, side by side: the fast decoding reaches both tables from one
// address.
struct BlockCodes {
  Huffman literals;
  Huffman distances;
};

struct FixedCodes : BlockCodes {
  FixedCodes() {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    literals.Build(lengths.data(), kLiteralMeanings.data(), 288, Incomplete::Refused, false);
    lengths.fill(5);
    distances.Build(lengths.data(), kDistanceMeanings.data(), 32, Incomplete::Refused, false);
  }
};

inline const FixedCodes& TheFixedCodes() {
  static const FixedCodes codes;
  return codes;
}

}  // namespace vellox
