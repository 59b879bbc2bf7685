// What the judge keeps of block starts decoded before: where decoding on from each ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/scan/judge/adler32_algebra.h"
#include "core/scan/judge/deflate_limits.h"

namespace vellox {

// ---- What is known of block starts decoded before ------------------------------------------

enum class End : std::uint8_t { Failed, Final };

// From the block start at `position`, for a candidate with at least `historyNeeded` and
// less than `historyBelow` bytes of data behind it, decoding ends as `end` after `produced`
// more bytes, `stored` of them from stored blocks. A history of `historyBelow` or more
// would pass the back-reference that failed. For End::Final with `historyNeeded` 0 the
// bytes are the same for every candidate, and `adler` is their checksum.
struct Known {
  std::uint64_t position = kUnbounded;
  std::uint64_t produced = 0;
  std::uint64_t stored = 0;
  // End::Final: the first byte after the final block, where a zlib stream's Adler-32 is
  // (or would be: it may lie past the end). End::Failed: the byte where decoding failed,
  // the input's length when it ran out; it read no further than kFailureLookahead past it.
  std::uint64_t trailer = 0;
  std::uint64_t historyBelow = 0;
  std::uint32_t historyNeeded = 0;
  Adler adler;
  std::uint64_t work = 0;  // what decoding on from here to the end cost
  End end = End::Failed;
};

constexpr std::uint64_t kFailureLookahead = 8;  // a symbol's code and extra bits, a stored header

// Block starts whose rest cost less than this are decoded again rather than kept: the
// table is worth a cache miss only where it saves more.
constexpr std::uint64_t kWorthKeeping = 64;

// Two ways per bucket, so that the block starts of one long walk, sparse but needed by
// every candidate after it, are not all pushed out by the dense ones of short walks.
// The table grows with the input up to 2^14 buckets (about 2 MiB).
constexpr unsigned kMaxBucketBits = 14;
constexpr std::size_t kWays = 2;
constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kPublishAhead = 8;

}  // namespace vellox
