// The tests that the finder and the stored-end rule make of many positions at once.
#pragma once

#include <cstdint>

#include "core/formats/load_word.h"
#include "core/formats/sse2.h"
#include "core/formats/zlib_header.h"
#include "core/scan/candidate_finder.h"

namespace vellox::header_masks {

// The first byte tells which format's header to look at: the formats never share one.
inline bool StartsCandidate(const unsigned char* data, std::uint64_t at, std::uint64_t length) {
  const std::uint64_t left = length - at;
  if (IsDeflateMethodByte(data[at])) return left >= 2 && IsCandidateHeader(data[at], data[at + 1]);
  return IsGzipSignature(data + at, left) || IsZipSignature(data + at, left);
}

#if VELLOX_SSE2
// SSE2 lets the finder test sixteen positions at once: how many, and the bits of the mark
// it gets for each.
inline constexpr std::uint64_t kStride = 16;
inline constexpr unsigned kMarkBits = 1;

inline __m128i Load16(const unsigned char* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}
inline __m128i EachByte(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
// 0xFF in each byte where `bytes` & `mask` is `value`.
inline __m128i MaskedEqual(__m128i bytes, int mask, int value) {
  return _mm_cmpeq_epi8(_mm_and_si128(bytes, EachByte(mask)), EachByte(value));
}
inline std::uint64_t Marks(__m128i bytes) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
}

// Bit k when a header may start at data[k], for sixteen positions: the zlib method byte
// followed by a byte without the preset dictionary flag, or a byte whose bits 7 and 5 are
// clear (1F, "P") followed by one that is 0B in its low six bits (8B, "K"), one test for
// gzip and zip that one position in 256 passes. Reads seventeen bytes.
inline std::uint64_t PossibleHeadersAtOnce(const unsigned char* data) {
  const __m128i bytes = Load16(data);
  const __m128i next = Load16(data + 1);
  const __m128i zlib = _mm_and_si128(MaskedEqual(bytes, 0x8F, 0x08), MaskedEqual(next, 0x20, 0));
  const __m128i gzipOrZip =
      _mm_and_si128(MaskedEqual(bytes, 0xA0, 0), MaskedEqual(next, 0x3F, 0x0B));
  return Marks(_mm_or_si128(zlib, gzipOrZip));
}

// Bit k exactly when data[k] is a zlib method byte and the deflate data two bytes on begin
// with a block that FirstBlockCannotStart refuses as reserved, or as stored with an NLEN
// that is not LEN's complement, for sixteen positions. Exact, so that it can take
// positions out of PossibleHeadersAtOnce: a run of such headers is passed sixteen bytes
// at a time.
inline std::uint64_t RefusedZlibHeadersAtOnce(const unsigned char* data) {
  const __m128i method = MaskedEqual(Load16(data), 0x8F, 0x08);
  const __m128i blockHeader = Load16(data + 2);
  const __m128i stored = MaskedEqual(blockHeader, 0x06, 0);
  const __m128i reserved = MaskedEqual(blockHeader, 0x06, 0x06);
  const __m128i allOnes = EachByte(0xFF);
  const __m128i complement =
      _mm_and_si128(_mm_cmpeq_epi8(_mm_xor_si128(Load16(data + 3), Load16(data + 5)), allOnes),
                    _mm_cmpeq_epi8(_mm_xor_si128(Load16(data + 4), Load16(data + 6)), allOnes));
  return Marks(_mm_and_si128(method, _mm_or_si128(reserved, _mm_andnot_si128(complement, stored))));
}
// The bytes RefusedZlibHeadersAtOnce reads.
inline constexpr std::uint64_t kRefusalReach = 22;
#else
// Without it (as on 32-bit x86), the eight positions of a word.
inline constexpr std::uint64_t kStride = 8;
inline constexpr unsigned kMarkBits = 8;

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;

// 0x80 in each byte of `word` that is zero, and perhaps in some above such a byte (where
// the borrow of the subtraction runs on): every position it marks is checked again.
inline std::uint64_t MaybeZeroBytes(std::uint64_t word) {
  return (word - kEachByte) & ~word & (0x80 * kEachByte);
}

// 0x80 in byte k when a header may start at data[k], and perhaps in some bytes above such
// a one: the zlib method byte followed by a byte without the preset dictionary flag, or a
// byte whose bits 7 and 5 are clear (1F, "P") followed by one that is 0B in its low six
// bits (8B, "K"), one test for gzip and zip that one position in 256 passes. Reads nine
// bytes.
inline std::uint64_t PossibleHeadersAtOnce(const unsigned char* data) {
  const std::uint64_t word = LoadWord(data);
  const std::uint64_t next = LoadWord(data + 1);
  const std::uint64_t zlib =
      ((word & (0x8F * kEachByte)) ^ (0x08 * kEachByte)) | (next & (0x20 * kEachByte));
  const std::uint64_t gzipOrZip =
      (word & (0xA0 * kEachByte)) | ((next & (0x3F * kEachByte)) ^ (0x0B * kEachByte));
  return MaybeZeroBytes(zlib) | MaybeZeroBytes(gzipOrZip);
}

// 0x80 in each byte of `word` that is not zero, and in no other: no carry leaves a byte.
inline std::uint64_t NonzeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLowSeven = 0x7F * kEachByte;
  return (((word & kLowSeven) + kLowSeven) | word) & (0x80 * kEachByte);
}

// 0x80 in byte k exactly when data[k] is a zlib method byte and the deflate data two bytes
// on begin with a block that FirstBlockCannotStart refuses as reserved, or as stored with
// an NLEN that is not LEN's complement. Exact, so that it can take positions out of
// PossibleHeadersAtOnce: a run of such headers is passed eight bytes at a time.
inline std::uint64_t RefusedZlibHeadersAtOnce(const unsigned char* data) {
  constexpr std::uint64_t kHigh = 0x80 * kEachByte;
  constexpr std::uint64_t kAllOnes = 0xFF * kEachByte;
  constexpr std::uint64_t kBlockType = 0x06 * kEachByte;
  const std::uint64_t method =
      ~NonzeroBytes((LoadWord(data) & (0x8F * kEachByte)) ^ (0x08 * kEachByte)) & kHigh;
  const std::uint64_t blockType = LoadWord(data + 2) & kBlockType;
  const std::uint64_t stored = ~NonzeroBytes(blockType) & kHigh;
  const std::uint64_t reserved = ~NonzeroBytes(blockType ^ kBlockType) & kHigh;
  const std::uint64_t notComplement =
      NonzeroBytes(LoadWord(data + 3) ^ LoadWord(data + 5) ^ kAllOnes) |
      NonzeroBytes(LoadWord(data + 4) ^ LoadWord(data + 6) ^ kAllOnes);
  return method & ((stored & notComplement) | reserved);
}

// The bytes RefusedZlibHeadersAtOnce reads.
inline constexpr std::uint64_t kRefusalReach = 14;
#endif

}  // namespace vellox::header_masks
