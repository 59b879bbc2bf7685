// What the judge keeps of block starts decoded before: where decoding on from each ended.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/scan/judge/adler32_algebra.h"
#include "core/scan/judge/deflate_limits.h"

namespace vellox {

enum class End : std::uint8_t { Failed, Final };

// From the block start at `position`, for a candidate with at least `historyNeeded` and
// less than `historyBelow` bytes of data behind it, decoding ends as `end` after `produced`
// more bytes, `stored` of them from stored blocks. A history of `historyBelow` or more
// would pass the back-reference that failed. For End::Final with `historyNeeded` 0 the
// bytes are the same for every candidate, and `adler` is their checksum.
struct KnownEnd {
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

// Two ways per bucket, so that the block starts of one long decode, sparse but needed by
// every candidate after it, are not all pushed out by the dense ones of short decodes.
// The table grows with the input up to 2^14 buckets (about 2 MiB).
constexpr unsigned kMaxBucketBits = 14;
constexpr std::size_t kWays = 2;

// The table of known ends, by block start. Each way has a 16-bit tag beside it, in a table
// small enough for the cache: most block starts asked about are not known, and the tags say
// so without touching the entries.
class KnownEndTable {
 public:
  explicit KnownEndTable(std::uint64_t inputLength)
      : bucketBits_(std::clamp(static_cast<unsigned>(std::bit_width(inputLength >> 6)), 1u,
                               kMaxBucketBits)),
        bucketShift_(64 - bucketBits_),
        ends_(kWays << bucketBits_),
        tags_(kWays << bucketBits_) {}

  static std::uint64_t Hash(std::uint64_t position) { return position * 0x9E3779B97F4A7C15u; }

  // False when no way holds `position`: the tags alone say so, or that the table holds
  // nothing yet, as through the first decode of the input.
  bool MayBeKnown(std::uint64_t position) const {
    if (nothingKnown_) return false;
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    for (std::size_t i = 0; i < kWays; ++i) {
      if (tags_[bucket + i] == TagOf(hash)) return true;
    }
    return false;
  }
  const KnownEnd* Find(std::uint64_t position) const {
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    // Counted from the bucket, so that the compiler need not guard its end against a wrap.
    for (std::size_t i = 0; i < kWays; ++i) {
      const std::size_t way = bucket + i;
      if (tags_[way] == TagOf(hash) && ends_[way].position == position) return &ends_[way];
    }
    return nullptr;
  }
  void Prefetch(std::uint64_t position) const {
    const std::size_t bucket = BucketOf(Hash(position));
    __builtin_prefetch(&tags_[bucket]);
    for (std::size_t i = 0; i < kWays; ++i) __builtin_prefetch(&ends_[bucket + i], 1);
  }
  // The way for `position`: its own, else one whose block start lies before `frontier`,
  // which only candidates already judged could reach, else the one nearer the start
  // (soonest of no use).
  KnownEnd& WayFor(std::uint64_t position, std::uint64_t frontier) {
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    std::size_t chosen = bucket;
    for (std::size_t i = 0; i < kWays; ++i) {
      const std::size_t way = bucket + i;
      const KnownEnd& known = ends_[way];
      if (known.position == position || known.position == kUnbounded || known.position < frontier) {
        chosen = way;
        break;
      }
      if (known.position < ends_[chosen].position) chosen = way;
    }
    tags_[chosen] = TagOf(hash);
    nothingKnown_ = false;
    return ends_[chosen];
  }

 private:
  std::size_t BucketOf(std::uint64_t hash) const {
    return kWays * static_cast<std::size_t>(hash >> bucketShift_);
  }
  static std::uint16_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint16_t>(hash >> 16 | 1);
  }

  unsigned bucketBits_;
  unsigned bucketShift_;  // what takes a hash to its bucket's number
  std::vector<KnownEnd> ends_;
  std::vector<std::uint16_t> tags_;
  bool nothingKnown_ = true;  // no way has been given a block start
};

// A decode keeps at most this many of its block starts for the table, and asks for the ways
// of those it publishes this many ahead.
constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kPublishAhead = 8;

}  // namespace vellox
