#include "core/scan/stored_end_rule.h"

#include <algorithm>
#include <array>
#include <bit>

#include "core/scan/candidate_finder.h"
#include "core/scan/header_masks.h"

namespace vellox {
namespace {

using namespace header_masks;

#if VELLOX_SSE2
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
#endif

}  // namespace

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

// The zlib candidate at `offset` was turned away, having taken the rest the judge's decode
// before it took (as the candidates in a stored block full of headers do, each block reaching
// its end). The next ones the finder finds are judged a batch at a time while they end so:
// returns the last of them before `stopAt` (`offset` when none is), turned away. None of
// them may be listed as damaged.
std::uint64_t LastCandidateThroughTheLastRest(CandidateJudge& judge, const unsigned char* data,
                                              std::uint64_t length, std::uint64_t offset,
                                              std::uint64_t stopAt) {
  // Batches grow while whole ones pass: where only a few candidates pass, few are found
  // for nothing.
  constexpr std::size_t kFirstBatch = 2;
  std::array<std::uint64_t, 64> found;
  std::size_t batch = kFirstBatch;
  std::uint64_t last = offset;
  for (;;) {
    const std::size_t count =
        FindZlibCandidates(data, last + 1, stopAt, length, {found.data(), batch});
    const std::size_t passed = judge.CountIncompleteThroughTheLastRest({found.data(), count});
    if (passed > 0) last = found[passed - 1];
    if (passed < batch) return last;
    batch = std::min(2 * batch, found.size());
  }
}

}  // namespace vellox
