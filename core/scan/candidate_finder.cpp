#include "core/scan/candidate_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/formats/zlib_header.h"
#include "core/scan/header_masks.h"

namespace vellox {
namespace {

using namespace header_masks;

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

}  // namespace vellox
