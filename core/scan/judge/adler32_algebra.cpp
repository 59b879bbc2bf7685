#include "core/scan/judge/adler32_algebra.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/formats/sse2.h"

namespace vellox {

#if VELLOX_SSE2
namespace {

// The sum of the four 32-bit lanes.
std::uint64_t LaneTotal(__m128i lanes) {
  std::array<std::uint32_t, 4> values{};
  std::memcpy(values.data(), &lanes, sizeof lanes);
  return std::uint64_t{values[0]} + values[1] + values[2] + values[3];
}

}  // namespace
#endif

[[gnu::noinline]] Adler SumDecoded(Adler start, const unsigned char* data, std::uint32_t length) {
#if VELLOX_SSE2
  // Each lane stays below 2^32 over this many bytes, the sums' reduction is left till then.
  constexpr std::uint32_t kRun = 5536;
  const __m128i zero = _mm_setzero_si128();
  // A step's bytes weigh 16 down to 1 in the second sum: the first eight, then the others.
  const __m128i firstWeights = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  const __m128i lastWeights = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  std::uint64_t a = start.a;
  std::uint64_t b = start.b;
  while (length >= 16) {
    const std::uint32_t run = std::min(length, kRun) & ~15u;
    __m128i sums = zero;      // Σ byte, in lanes 0 and 2
    __m128i earlier = zero;   // Σ over the steps of `sums` before each
    __m128i weighted = zero;  // Σ weight × byte
    for (std::uint32_t at = 0; at < run; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      earlier = _mm_add_epi32(earlier, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
    }
    b = (b + run * a + 16 * LaneTotal(earlier) + LaneTotal(weighted)) % kAdlerBase;
    a = (a + LaneTotal(sums)) % kAdlerBase;
    data += run;
    length -= run;
  }
  return SumFew({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)}, data, length);
#else
  const auto value = static_cast<std::uint32_t>(adler32(start.Value(), data, length));
  return {value & 0xFFFF, value >> 16};
#endif
}

}  // namespace vellox
