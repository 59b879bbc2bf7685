// The judge's state, and its steps declared: defined in the files named for each part.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/formats/load_word.h"
#include "core/formats/zlib_header.h"
#include "core/scan/judge/adler32_algebra.h"
#include "core/scan/judge/block_decode.h"
#include "core/scan/judge/candidate_judge.h"
#include "core/scan/judge/deflate_limits.h"
#include "core/scan/judge/huffman_table.h"
#include "core/scan/judge/known_ends.h"
#include "core/scan/judge/range_sums.h"
#include "core/scan/judge/repeat_finder.h"

namespace vellox {

class CandidateJudge::Engine {
 public:
  Engine(const unsigned char* data, std::uint64_t length, bool everyByteStarts)
      : data_(data),
        length_(length),
        endBit_(length * 8),
        bucketBits_(
            std::clamp(static_cast<unsigned>(std::bit_width(length >> 6)), 1u, kMaxBucketBits)),
        bucketShift_(64 - bucketBits_),
        known_(kWays << bucketBits_),
        tags_(kWays << bucketBits_),
        ranges_(data, length),
        everyByteStarts_(everyByteStarts),
        repeats_(data, length) {
    buffer_.resize(kBufferBytes + kCopySlack);
    // Comparing is cheap beside decoding: twice the input's length up front lets the first
    // periods that repeat be passed all at once.
    repeats_.AddCredit(2 * length);
  }

  Verdict Judge(std::uint64_t offset);
  Verdict JudgeDeflate(std::uint64_t offset);
  bool JudgedThroughTheLastRest() const { return throughTheLastRest_; }
  std::size_t CountIncompleteThroughTheLastRest(std::span<const std::uint64_t> offsets);
  std::uint64_t Work() const { return work_; }

 private:
  // Verdict::basisEnd of the walk, `checked` being what a final end's check reads up to.
  std::uint64_t BasisEnd(std::uint64_t checked) const {
    return end_ == End::Failed ? trailer_ + kFailureLookahead : checked;
  }
  enum class BlockEnd { Next, Final, Failed };

  // A block start this walk passed, with what it had made by then.
  struct Mark {
    std::uint64_t position;
    std::uint64_t produced;
    std::uint64_t stored;
    Adler adler;
    // The largest distance - produced of the back-references between the mark before and
    // this one (from the walk's start for the first).
    std::int64_t reachBefore;
    std::uint64_t work;  // the judge's work when the walk passed it
    // The walk's last bytes here, as many as this, are the input's just before it: a stored
    // block ends at it.
    std::uint32_t inputHistory;
  };

  // Stored bytes that are part of the history but not copied into the buffer.
  struct Segment {
    const unsigned char* data;
    std::uint32_t length;
  };

  std::uint64_t Bits() const { return LoadBits(data_, length_, position_); }
  bool Has(std::uint64_t bits) const { return position_ + bits <= endBit_; }
  // Each way has a 16-bit tag beside it, in a table small enough for the cache: most block
  // starts asked about are not known, and the tags say so without touching the entries.
  static std::uint64_t Hash(std::uint64_t position) { return position * 0x9E3779B97F4A7C15u; }
  std::size_t BucketOf(std::uint64_t hash) const {
    return kWays * static_cast<std::size_t>(hash >> bucketShift_);
  }
  static std::uint16_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint16_t>(hash >> 16 | 1);
  }
  // One in eight block starts, picked by position, so the same for every walk.
  static bool IsPicked(std::uint64_t position) { return Hash(position) >> 61 == 0; }
  // The block starts a walk keeps for the table, and looks for there: the picked ones, and
  // each byte-aligned one that ends a stored block (where walks from many candidates meet)
  // or where a later candidate may begin. In a run of empty fixed blocks most byte-aligned
  // ones are neither. A walk that meets another between two kept ones decodes on to the
  // next: denser marks would cost every walk more than they save.
  bool IsKept(std::uint64_t position, bool afterStored) const {
    if ((position & 7) != 0) return IsPicked(position);
    return afterStored || everyByteStarts_ || FollowsZlibHeader(position / 8) || IsPicked(position);
  }
  // A zlib header as the scanner takes them ends just before `byte`.
  bool FollowsZlibHeader(std::uint64_t byte) const {
    return byte >= 2 && IsCandidateHeader(data_[byte - 2], data_[byte - 1]);
  }
  // False when no way holds `position`: the tags alone say so, or that the table holds
  // nothing yet, as through the first walk of the input.
  bool MayBeKnown(std::uint64_t position) const {
    if (nothingKnown_) return false;
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    for (std::size_t i = 0; i < kWays; ++i) {
      if (tags_[bucket + i] == TagOf(hash)) return true;
    }
    return false;
  }
  const Known* Find(std::uint64_t position) const {
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    // Counted from the bucket, so that the compiler need not guard its end against a wrap.
    for (std::size_t i = 0; i < kWays; ++i) {
      const std::size_t way = bucket + i;
      if (tags_[way] == TagOf(hash) && known_[way].position == position) return &known_[way];
    }
    return nullptr;
  }
  void Prefetch(std::uint64_t position) const {
    const std::size_t bucket = BucketOf(Hash(position));
    __builtin_prefetch(&tags_[bucket]);
    for (std::size_t i = 0; i < kWays; ++i) __builtin_prefetch(&known_[bucket + i], 1);
  }
  // The way for `position`: its own, else one that only candidates already judged could
  // reach, else the one nearer the start (soonest of no use).
  Known& SlotFor(std::uint64_t position) {
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    std::size_t chosen = bucket;
    for (std::size_t i = 0; i < kWays; ++i) {
      const std::size_t way = bucket + i;
      const Known& known = known_[way];
      if (known.position == position || known.position == kUnbounded ||
          known.position < frontier_) {
        chosen = way;
        break;
      }
      if (known.position < known_[chosen].position) chosen = way;
    }
    tags_[chosen] = TagOf(hash);
    nothingKnown_ = false;
    return known_[chosen];
  }

  void Walk(std::uint64_t startBit, bool firstBlockShared);
  bool EndsThroughTheLastRest(std::uint64_t offset);
  // How many of the walk's last bytes are the input's just before position_: those of the
  // stored block that ends there, if one does.
  std::uint32_t InputHistory() const { return position_ == storedEnd_ ? storedLength_ : 0; }
  // What a candidate's first stored block must be to take lastTaken_ through it, and what
  // that rest adds to the candidate's checksum.
  struct LastRest {
    std::uint64_t blockStart;  // where the stored block must end; kUnbounded for nowhere
    std::uint32_t fewest;      // LEN: beyond a match's reach, and the history the rest needs
    std::uint64_t historyBelow;
    Adler adler;
    std::uint32_t remainder;  // the rest's length modulo the base
  };
  LastRest TheLastRest() const;
  std::uint32_t StoredBlockThrough(const LastRest& last, std::uint64_t offset) const;
  std::uint32_t AdlerAt(std::uint64_t at) const;
  bool EndedComplete() const;
  bool PassRepeatedPeriods();
  void RepeatHistory(std::uint32_t period, std::uint64_t times);
  void FillPeriodicHistory();
  inline bool TakeKnownRest(const Known& known);
  void MarkBlockStart();
  void ThinPath();
  void Publish();
  // Out of line, so that a walk with nothing worth keeping pays only Publish's test.
  [[gnu::noinline]] void PublishMarks();
  BlockEnd Block();
  void PassEmptyFixedBlocks();
  // The bytes of the block at `position`, whose first input bits are `bits`, when it is a
  // stored block, not final, of at most kTinyStored bytes that lie a word before the input's
  // end and need neither the pending history joined nor the buffer slid; else kNotTiny.
  std::uint32_t TinyStoredCount(std::uint64_t position, std::uint64_t bits) const {
    const std::uint64_t lengthsAt = (position + 3 + 7) / 8;
    if ((bits & 7) != 0 || lengthsAt + 4 + 8 > length_ || pending_.length != 0) return kNotTiny;
    const std::uint64_t lengths = LoadWord(data_ + lengthsAt);
    const auto count = static_cast<std::uint32_t>(lengths & 0xFFFF);
    if (count != (((lengths >> 16) & 0xFFFF) ^ 0xFFFF) || count > kTinyStored ||
        buffered_ + count > 2 * kWindow)
      return kNotTiny;
    return count;
  }
  // Passes the block TinyStoredCount allows, as Stored and SumBuffer would, with their work:
  // its bytes are copied behind the history and summed at once.
  void PassTinyStored(std::uint64_t position, std::uint32_t count) {
    const unsigned char* const bytes = data_ + (position + 3 + 7) / 8 + 4;
    std::memcpy(buffer_.data() + buffered_, bytes, kTinyStored);  // the buffer has slack
    adler_ = SumFew(adler_, bytes, count);
    buffered_ = summed_ = buffered_ + count;
    produced_ += count;
    stored_ += count;
    work_ += 1 + 2 * std::uint64_t{count};
    position_ = static_cast<std::uint64_t>(bytes + count - data_) * 8;
  }
  BlockEnd Stored(std::uint64_t bits);
  bool ReadDynamicCodes();
  BlockEnd Codes(const BlockCodes& codes);

  void SumBuffer() {
    if (summed_ != buffered_) SumNewBytes();
  }
  // Out of line, so that the test above is all its callers carry.
  [[gnu::noinline]] void SumNewBytes();
  void Slide();
  void Materialize();
  void Append(const unsigned char* bytes, std::uint32_t count);
  // The stored bytes of a block that needs no copy, most often as all the history there is.
  void AddToHistory(const unsigned char* bytes, std::uint32_t count) {
    if (segmentCount_ == 0 && buffered_ == 0 && pending_.length == 0) {
      segments_[0] = {bytes, count};
      segmentCount_ = 1;
      return;
    }
    AddSegment(bytes, count);
  }
  // Out of line, so that AddToHistory's first case is all its caller carries.
  [[gnu::noinline]] void AddSegment(const unsigned char* bytes, std::uint32_t count);
  // Stored bytes of a whole window or more are all the history there is.
  void KeepOnlyTheWindowOf(const unsigned char* bytes, std::uint32_t count) {
    buffered_ = summed_ = 0;
    periodicHistory_ = 0;
    pending_ = {nullptr, 0};
    segments_[0] = {bytes + (count - kWindow), kWindow};
    segmentCount_ = 1;
  }
  void JoinPending();

  const unsigned char* data_;
  std::uint64_t length_;
  std::uint64_t endBit_;
  unsigned bucketBits_;
  unsigned bucketShift_;  // what takes a hash to its bucket's number
  std::vector<Known> known_;
  std::vector<std::uint16_t> tags_;
  bool nothingKnown_ = true;  // no way has been given a block start
  RangeSums ranges_;
  bool everyByteStarts_;
  std::uint64_t work_ = 0;
  RepeatFinder repeats_;
  std::uint64_t workCredited_ = 0;  // the work that has earned repeats_ its credit

  // The walk of one candidate.
  std::uint64_t frontier_ = 0;     // its first block start; later candidates start further on
  bool firstBlockShared_ = false;  // later candidates may start at the same block
  bool afterStored_ = false;       // the last block was stored
  // Where the last stored block's bytes end, and how many: at that block start the walk's
  // last bytes are the input's before it.
  std::uint64_t storedEnd_ = kUnbounded;
  std::uint32_t storedLength_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t produced_ = 0;
  std::uint64_t stored_ = 0;  // the part of produced_ copied from stored blocks
  Adler adler_;
  std::vector<unsigned char> buffer_;
  std::uint32_t buffered_ = 0;
  std::uint32_t summed_ = 0;
  std::array<Segment, 8> segments_{};
  std::size_t segmentCount_ = 0;
  std::uint32_t periodicHistory_ = 0;  // see FillPeriodicHistory
  Segment pending_{nullptr, 0};        // the newest history, when AddToHistory could not take it
  // Room for a whole path, taken once: a walk marks its block starts by an index.
  std::unique_ptr<Mark[]> path_ = std::make_unique_for_overwrite<Mark[]>(kPathCapacity);
  std::size_t pathLength_ = 0;
  std::int64_t lastReach_ = kNoReach;  // the largest distance - produced since the last mark
  std::uint64_t blockCount_ = 0;
  std::uint64_t markStride_ = 1;
  // How it ended.
  End end_ = End::Failed;
  std::uint64_t total_ = 0;
  std::uint64_t storedTotal_ = 0;
  std::uint64_t trailer_ = 0;           // as Known::trailer
  std::int64_t restReach_ = kNoReach;   // `reach` of what came after the last block walked
  std::uint64_t failGap_ = kUnbounded;  // distance - produced of a failed back-reference
  std::uint64_t restWork_ = 0;          // the work of the rest taken from the table
  // The last byte-aligned block start after a stored block that the walk passed, with what
  // it had made by then, and the largest distance - produced of the back-references since.
  struct PeriodStart {
    std::uint64_t position = kUnbounded;
    std::uint64_t produced = 0;
    std::uint64_t stored = 0;
    Adler adler;
    std::uint64_t work = 0;
  };
  PeriodStart periodStart_;
  std::int64_t periodReach_ = kNoReach;
  // The rest the last walk took from the table, and the block start it took it at.
  struct TakenRest {
    std::uint64_t position = kUnbounded;
    Known known;
  };
  TakenRest lastTaken_;
  bool throughTheLastRest_ = false;  // the last Judge took lastTaken_ without a walk

  const FixedCodes& fixed_ = TheFixedCodes();
  BlockCodes dynamic_;
  CodeLengthCodes codeLengths_;
};

}  // namespace vellox
