#include "core/scan/candidate_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/formats/load_word.h"
#include "core/formats/sse2.h"
#include "core/formats/zlib_header.h"

namespace vellox {
namespace {

// The first byte tells which format's header to look at: the formats never share one.
bool StartsCandidate(const unsigned char* data, std::uint64_t at, std::uint64_t length) {
  const std::uint64_t left = length - at;
  if (IsDeflateMethodByte(data[at])) return left >= 2 && IsCandidateHeader(data[at], data[at + 1]);
  return IsGzipSignature(data + at, left) || IsZipSignature(data + at, left);
}

#if VELLOX_SSE2
// With SSE2 the finder tests sixteen positions at once: how many, and the bits of the mark
// it gets for each.
constexpr std::uint64_t kStride = 16;
constexpr unsigned kMarkBits = 1;

__m128i Load16(const unsigned char* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}
__m128i EachByte(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
// 0xFF in each byte where `bytes` & `mask` is `value`.
__m128i MaskedEqual(__m128i bytes, int mask, int value) {
  return _mm_cmpeq_epi8(_mm_and_si128(bytes, EachByte(mask)), EachByte(value));
}
std::uint64_t Marks(__m128i bytes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)); }

// Bit k when a header may start at data[k], for sixteen positions: the zlib method byte
// followed by a byte without the preset dictionary flag, or a byte whose bits 7 and 5 are
// clear (1F, "P") followed by one that is 0B in its low six bits (8B, "K"), one test for
// gzip and zip that one position in 256 passes. Reads seventeen bytes.
std::uint64_t PossibleHeadersAtOnce(const unsigned char* data) {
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
std::uint64_t RefusedZlibHeadersAtOnce(const unsigned char* data) {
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
constexpr std::uint64_t kRefusalReach = 22;

// 0xFFFF in each 16-bit lane of `pairs`, whose first byte is its low one, where the first
// times 256 plus the second is a multiple of 31, as zlib's check bits make it. Times 31's
// inverse modulo 2^16, exactly the multiples come out no larger than 65535 / 31.
__m128i CheckBitsHold(__m128i pairs) {
  constexpr int kInverseOf31 = 0x7BDF;
  static_assert(31 * kInverseOf31 % 65536 == 1);
  const __m128i value = _mm_or_si128(_mm_slli_epi16(pairs, 8), _mm_srli_epi16(pairs, 8));
  const __m128i product = _mm_mullo_epi16(value, _mm_set1_epi16(static_cast<short>(kInverseOf31)));
  return _mm_cmpeq_epi16(_mm_subs_epu16(product, _mm_set1_epi16(65535 / 31)), _mm_setzero_si128());
}

// Bit k exactly when StartsCandidate finds a zlib header at data[k] whose first block
// FirstBlockCannotStart does not refuse, for sixteen positions: each candidate of a dense
// run then costs no test of its own. Reads kRefusalReach bytes.
std::uint64_t ZlibCandidatesAtOnce(const unsigned char* data) {
  const __m128i bytes = Load16(data);
  const __m128i next = Load16(data + 1);
  // The even positions' check bits from the lanes of `bytes`, the odd ones' from `next`.
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i checkBits = _mm_or_si128(_mm_and_si128(CheckBitsHold(bytes), lowBytes),
                                         _mm_andnot_si128(lowBytes, CheckBitsHold(next)));
  const __m128i header = _mm_and_si128(
      _mm_and_si128(MaskedEqual(bytes, 0x8F, 0x08), MaskedEqual(next, 0x20, 0)), checkBits);
  const __m128i blockHeader = Load16(data + 2);
  const __m128i afterIt = Load16(data + 3);
  const __m128i allOnes = EachByte(0xFF);
  const __m128i complement =
      _mm_and_si128(_mm_cmpeq_epi8(_mm_xor_si128(afterIt, Load16(data + 5)), allOnes),
                    _mm_cmpeq_epi8(_mm_xor_si128(Load16(data + 4), Load16(data + 6)), allOnes));
  const __m128i badStored = _mm_andnot_si128(complement, MaskedEqual(blockHeader, 0x06, 0));
  // HLIT above 29 (the block's first byte 240 or more), or HDIST (the next byte's low five
  // bits) above 29
  const __m128i tooManyCodes =
      _mm_or_si128(MaskedEqual(blockHeader, 0xF0, 0xF0), MaskedEqual(afterIt, 0x1E, 0x1E));
  const __m128i badDynamic = _mm_and_si128(MaskedEqual(blockHeader, 0x06, 0x04), tooManyCodes);
  const __m128i refused =
      _mm_or_si128(MaskedEqual(blockHeader, 0x06, 0x06), _mm_or_si128(badStored, badDynamic));
  return Marks(_mm_andnot_si128(refused, header));
}

// Bit k when a gzip or zip signature may start at data[k], as PossibleHeadersAtOnce tests it.
std::uint64_t PossibleSignaturesAtOnce(const unsigned char* data) {
  return Marks(
      _mm_and_si128(MaskedEqual(Load16(data), 0xA0, 0), MaskedEqual(Load16(data + 1), 0x3F, 0x0B)));
}
#else
// Without it (as on 32-bit x86), the eight positions of a word.
constexpr std::uint64_t kStride = 8;
constexpr unsigned kMarkBits = 8;

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// 0x80 in each byte of `word` that is zero, and perhaps in some above such a byte (where
// the borrow of the subtraction runs on): every position it marks is checked again.
std::uint64_t MaybeZeroBytes(std::uint64_t word) {
  return (word - kEachByte) & ~word & (0x80 * kEachByte);
}

// 0x80 in byte k when a header may start at data[k], and perhaps in some bytes above such
// a one: the zlib method byte followed by a byte without the preset dictionary flag, or a
// byte whose bits 7 and 5 are clear (1F, "P") followed by one that is 0B in its low six
// bits (8B, "K"), one test for gzip and zip that one position in 256 passes. Reads nine
// bytes.
std::uint64_t PossibleHeadersAtOnce(const unsigned char* data) {
  const std::uint64_t word = LoadWord(data);
  const std::uint64_t next = LoadWord(data + 1);
  const std::uint64_t zlib =
      ((word & (0x8F * kEachByte)) ^ (0x08 * kEachByte)) | (next & (0x20 * kEachByte));
  const std::uint64_t gzipOrZip =
      (word & (0xA0 * kEachByte)) | ((next & (0x3F * kEachByte)) ^ (0x0B * kEachByte));
  return MaybeZeroBytes(zlib) | MaybeZeroBytes(gzipOrZip);
}

// 0x80 in each byte of `word` that is not zero, and in no other: no carry leaves a byte.
std::uint64_t NonzeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLowSeven = 0x7F * kEachByte;
  return (((word & kLowSeven) + kLowSeven) | word) & (0x80 * kEachByte);
}

// 0x80 in byte k exactly when data[k] is a zlib method byte and the deflate data two bytes
// on begin with a block that FirstBlockCannotStart refuses as reserved, or as stored with
// an NLEN that is not LEN's complement. Exact, so that it can take positions out of
// PossibleHeadersAtOnce: a run of such headers is passed eight bytes at a time.
std::uint64_t RefusedZlibHeadersAtOnce(const unsigned char* data) {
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
constexpr std::uint64_t kRefusalReach = 14;
#endif

// A run of zeros holds no header, since none starts with 0 (a zlib method byte, 1F, "P");
// disk images have long ones. Runs of this length are passed at the speed of memcmp.
constexpr std::uint64_t kZeroRun = 4096;
constexpr unsigned char kZeros[kZeroRun] = {};

// True when the `left` bytes at `data`, whose first word is zero, begin with a whole run of
// zeros. Out of line, so that NextHeader, which seldom gets here, saves fewer registers on
// every call.
[[gnu::noinline]] bool ZeroRunFrom(const unsigned char* data, std::uint64_t left) {
  return left >= kZeroRun && std::memcmp(data, kZeros, kZeroRun) == 0;
}

// True when the `left` bytes at `data` begin with a whole run of zeros.
bool ZeroRunAt(const unsigned char* data, std::uint64_t left) {
  return LoadWord(data) == 0 && ZeroRunFrom(data, left);
}

// True when the header at `at` is zlib's and FirstBlockCannotStart refuses its first block.
bool RefusedForItsFirstBlock(const unsigned char* data, std::uint64_t at, std::uint64_t length) {
  return IsDeflateMethodByte(data[at]) && FirstBlockCannotStart(data + at + 2, length - at - 2);
}

// From `from` on, kStride positions at a time while each stride holds a header refused for its
// first block: the first position that may start a candidate, or the end of the run. Not
// inlined: in NextCandidate its constants were set up on every call, even with none refused.
[[gnu::noinline]] std::uint64_t PastRefusedHeaders(const unsigned char* data, std::uint64_t from,
                                                   std::uint64_t until, std::uint64_t length) {
  std::uint64_t at = from;
  // Where a stride would read past the end, or start at `until`: one test a stride.
  const std::uint64_t end =
      length >= kRefusalReach ? std::min(until, length - kRefusalReach + 1) : 0;
  for (; at < end; at += kStride) {
    const std::uint64_t refused = RefusedZlibHeadersAtOnce(data + at);
    const std::uint64_t possible = PossibleHeadersAtOnce(data + at) & ~refused;
    if (possible != 0) {
      return at + static_cast<std::uint64_t>(std::countr_zero(possible)) / kMarkBits;
    }
    if (refused == 0) break;
  }
  return at;
}

}  // namespace

std::uint64_t NextHeader(const unsigned char* data, std::uint64_t from, std::uint64_t until,
                         std::uint64_t length) {
  std::uint64_t at = from;
  // kStride positions at a time while one byte more is left: one in 64 survives the zlib
  // test, one in 31 of those the check bits; one in 256 the gzip and zip test.
  const std::uint64_t stridesUntil = length > kStride ? std::min(until, length - kStride) : 0;
  for (; at < stridesUntil; at += kStride) {
    std::uint64_t possible = PossibleHeadersAtOnce(data + at);
    if (possible == 0) {
      if (ZeroRunAt(data + at, until - at)) at += kZeroRun - kStride;  // the loop adds the rest
      continue;
    }
    for (; possible != 0; possible &= possible - 1) {
      const std::uint64_t candidate =
          at + static_cast<std::uint64_t>(std::countr_zero(possible)) / kMarkBits;
      if (StartsCandidate(data, candidate, length)) return std::min(candidate, until);
    }
  }
  for (; at < until && length - at >= 2; ++at) {
    if (StartsCandidate(data, at, length)) return at;
  }
  return until;
}

std::uint64_t NextCandidate(const unsigned char* data, std::uint64_t from, std::uint64_t until,
                            std::uint64_t length) {
  // A run of refused headers costs no call for each, and is passed a stride at a time.
  std::uint64_t at = from;
  while ((at = NextHeader(data, at, until, length)) < until &&
         RefusedForItsFirstBlock(data, at, length)) {
    at = PastRefusedHeaders(data, at + 1, until, length);
  }
  return at;
}

std::size_t FindZlibCandidates(const unsigned char* data, std::uint64_t from, std::uint64_t until,
                               std::uint64_t length, std::span<std::uint64_t> found) {
  std::size_t count = 0;
  std::uint64_t at = from;
#if VELLOX_SSE2
  const std::uint64_t exactUntil =
      length >= kRefusalReach ? std::min(until, length - kRefusalReach + 1) : 0;
  for (; at < exactUntil; at += kStride) {
    std::uint64_t zlib = ZlibCandidatesAtOnce(data + at);
    std::uint64_t signatures = PossibleSignaturesAtOnce(data + at);
    if (until - at < kStride) {
      const std::uint64_t before = (std::uint64_t{1} << (until - at)) - 1;
      zlib &= before;
      signatures &= before;
    }
    while ((zlib | signatures) != 0) {
      const std::uint64_t lowest = (zlib | signatures) & (0 - (zlib | signatures));
      const std::uint64_t candidate = at + static_cast<std::uint64_t>(std::countr_zero(lowest));
      if ((signatures & lowest) != 0) {
        signatures ^= lowest;
        const std::uint64_t left = length - candidate;
        if (IsGzipSignature(data + candidate, left) || IsZipSignature(data + candidate, left))
          return count;
        continue;
      }
      zlib ^= lowest;
      found[count] = candidate;
      if (++count == found.size()) return count;
    }
  }
#endif
  const std::uint64_t stridesUntil = length > kStride ? std::min(until, length - kStride) : 0;
  for (; at < stridesUntil; at += kStride) {
    for (std::uint64_t possible = PossibleHeadersAtOnce(data + at); possible != 0;
         possible &= possible - 1) {
      const std::uint64_t candidate =
          at + static_cast<std::uint64_t>(std::countr_zero(possible)) / kMarkBits;
      if (candidate >= until) return count;
      if (!StartsCandidate(data, candidate, length)) continue;
      if (!IsDeflateMethodByte(data[candidate])) return count;
      if (FirstBlockCannotStart(data + candidate + 2, length - candidate - 2)) continue;
      found[count] = candidate;
      if (++count == found.size()) return count;
    }
  }
  for (; at < until && length - at >= 2 && count < found.size(); ++at) {
    if (!StartsCandidate(data, at, length)) continue;
    if (!IsDeflateMethodByte(data[at])) return count;
    if (!FirstBlockCannotStart(data + at + 2, length - at - 2)) found[count++] = at;
  }
  return count;
}

}  // namespace vellox
