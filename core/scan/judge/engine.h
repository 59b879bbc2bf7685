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
        everyByteStarts_(everyByteStarts),
        knownEnds_(length),
        ranges_(data, length),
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
  // How a candidate ends when its first block reaches the rest the last decode took
  // (candidate_judge.cpp).
  bool EndsThroughTheLastRest(std::uint64_t offset);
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
  // Verdict::basisEnd of the decode, `checked` being what a final end's check reads up to.
  std::uint64_t BasisEnd(std::uint64_t checked) const {
    return decode_.end == End::Failed ? decode_.trailer + kFailureLookahead : checked;
  }

  // Decoding a candidate's blocks (block_decode.cpp).
  enum class BlockEnd { Next, Final, Failed };
  void DecodeBlocks(std::uint64_t startBit, bool firstBlockShared);
  BlockEnd DecodeBlock();
  void PassEmptyFixedBlocks();
  // The bytes of the block at `position`, whose first input bits are `bits`, when it is a
  // stored block, not final, of at most kTinyStored bytes that lie a word before the input's
  // end and need neither the pending history joined nor the buffer slid; else kNotTiny.
  std::uint32_t TinyStoredCount(std::uint64_t position, std::uint64_t bits) const {
    const std::uint64_t lengthsAt = (position + 3 + 7) / 8;
    if ((bits & 7) != 0 || lengthsAt + 4 + 8 > length_ || decode_.pending.length != 0)
      return kNotTiny;
    const std::uint64_t lengths = LoadWord(data_ + lengthsAt);
    const auto count = static_cast<std::uint32_t>(lengths & 0xFFFF);
    if (count != (((lengths >> 16) & 0xFFFF) ^ 0xFFFF) || count > kTinyStored ||
        decode_.buffered + count > 2 * kWindow)
      return kNotTiny;
    return count;
  }
  // Passes the block TinyStoredCount allows, as DecodeStoredBlock and SumBuffer would, with their
  // work: its bytes are copied behind the history and summed at once.
  void PassTinyStored(std::uint64_t position, std::uint32_t count) {
    const unsigned char* const bytes = data_ + (position + 3 + 7) / 8 + 4;
    std::memcpy(buffer_.data() + decode_.buffered, bytes, kTinyStored);  // the buffer has slack
    decode_.adler = SumFew(decode_.adler, bytes, count);
    decode_.buffered = decode_.summed = decode_.buffered + count;
    decode_.produced += count;
    decode_.stored += count;
    work_ += 1 + 2 * std::uint64_t{count};
    decode_.position = static_cast<std::uint64_t>(bytes + count - data_) * 8;
  }
  BlockEnd DecodeStoredBlock(std::uint64_t bits);
  bool ReadDynamicCodes();
  BlockEnd DecodeHuffmanBlock(const BlockCodes& codes);
  std::uint64_t Bits() const { return LoadBits(data_, length_, decode_.position); }
  bool Has(std::uint64_t bits) const { return decode_.position + bits <= endBit_; }

  // Marking block starts for the table of known ends, and taking rests from it
  // (block_decode.cpp, known_ends.cpp).
  // A block start this decode passed, with what it had made by then.
  struct Mark {
    std::uint64_t position;
    std::uint64_t produced;
    std::uint64_t stored;
    Adler adler;
    // The largest distance - produced of the back-references between the mark before and
    // this one (from the decode's start for the first).
    std::int64_t reachBefore;
    std::uint64_t work;  // the judge's work when the decode passed it
    // The decode's last bytes here, as many as this, are the input's just before it: a stored
    // block ends at it.
    std::uint32_t inputHistory;
  };
  // One in eight block starts, picked by position, so the same for every decode.
  static bool IsPicked(std::uint64_t position) { return KnownEndTable::Hash(position) >> 61 == 0; }
  // The block starts a decode keeps for the table, and looks for there: the picked ones, and
  // each byte-aligned one that ends a stored block (where decodes from many candidates meet)
  // or where a later candidate may begin. In a run of empty fixed blocks most byte-aligned
  // ones are neither. A decode that meets another between two kept ones decodes on to the
  // next: denser marks would cost every decode more than they save.
  bool IsKept(std::uint64_t position, bool afterStored) const {
    if ((position & 7) != 0) return IsPicked(position);
    return afterStored || everyByteStarts_ || FollowsZlibHeader(position / 8) || IsPicked(position);
  }
  // A zlib header as the scanner takes them ends just before `byte`.
  bool FollowsZlibHeader(std::uint64_t byte) const {
    return byte >= 2 && IsCandidateHeader(data_[byte - 2], data_[byte - 1]);
  }
  // How many of the decode's last bytes are the input's just before its position: those of
  // the stored block that ends there, if one does.
  std::uint32_t InputHistory() const {
    return decode_.position == decode_.storedEnd ? decode_.storedLength : 0;
  }
  // Inline, for its one caller's loop: defined in block_decode.cpp.
  inline bool TakeKnownRest(const KnownEnd& known);
  void MarkBlockStart();
  void ThinPath();
  void Publish();
  // Out of line, so that a decode with nothing worth keeping pays only Publish's test.
  [[gnu::noinline]] void PublishMarks();

  // Periods that repeat, passed at once (periods.cpp).
  bool PassRepeatedPeriods();
  void RepeatHistory(std::uint32_t period, std::uint64_t times);
  void FillPeriodicHistory();

  // The history a back-reference may reach into (history.h, history.cpp).
  // Stored bytes that are part of the history but not copied into the buffer.
  struct Segment {
    const unsigned char* data;
    std::uint32_t length;
  };
  void SumBuffer() {
    if (decode_.summed != decode_.buffered) SumNewBytes();
  }
  // Out of line, so that the test above is all its callers carry.
  [[gnu::noinline]] void SumNewBytes();
  void Slide();
  void Materialize();
  void Append(const unsigned char* bytes, std::uint32_t count);
  // The stored bytes of a block that needs no copy, most often as all the history there is.
  void AddToHistory(const unsigned char* bytes, std::uint32_t count) {
    if (decode_.segmentCount == 0 && decode_.buffered == 0 && decode_.pending.length == 0) {
      segments_[0] = {bytes, count};
      decode_.segmentCount = 1;
      return;
    }
    AddSegment(bytes, count);
  }
  // Out of line, so that AddToHistory's first case is all its caller carries.
  [[gnu::noinline]] void AddSegment(const unsigned char* bytes, std::uint32_t count);
  // Stored bytes of a whole window or more are all the history there is.
  void KeepOnlyTheWindowOf(const unsigned char* bytes, std::uint32_t count) {
    decode_.buffered = decode_.summed = 0;
    decode_.periodicHistory = 0;
    decode_.pending = {nullptr, 0};
    segments_[0] = {bytes + (count - kWindow), kWindow};
    decode_.segmentCount = 1;
  }
  void JoinPending();

  // The input, the same for the judge's life.
  const unsigned char* data_;
  std::uint64_t length_;
  std::uint64_t endBit_;
  bool everyByteStarts_;

  // What the candidates judged so far leave for the next.
  std::uint64_t work_ = 0;
  KnownEndTable knownEnds_;
  RangeSums ranges_;
  RepeatFinder repeats_;
  std::uint64_t workCredited_ = 0;  // the work that has earned repeats_ its credit
  std::uint64_t frontier_ = 0;  // the last decode's first block start; later ones start further on
  // The rest the last decode took from the table, and the block start it took it at.
  struct TakenRest {
    std::uint64_t position = kUnbounded;
    KnownEnd known;
  };
  TakenRest lastTaken_;
  bool throughTheLastRest_ = false;  // the last Judge took lastTaken_ without a decode

  // Room every decode reuses, taken once.
  std::vector<unsigned char> buffer_;
  std::array<Segment, 8> segments_{};
  // Room for a whole path: a decode marks its block starts by an index.
  std::unique_ptr<Mark[]> path_ = std::make_unique_for_overwrite<Mark[]>(kPathCapacity);
  const FixedCodes& fixed_ = TheFixedCodes();
  BlockCodes dynamic_;
  CodeLengthCodes codeLengths_;

  // The last byte-aligned block start after a stored block that the decode passed, with what
  // it had made by then.
  struct PeriodStart {
    std::uint64_t position = kUnbounded;
    std::uint64_t produced = 0;
    std::uint64_t stored = 0;
    Adler adler;
    std::uint64_t work = 0;
  };
  // The decode of one candidate, set anew as a whole when it starts: nothing in it outlives
  // the candidate.
  struct DecodeState {
    std::uint64_t position = 0;
    std::uint64_t produced = 0;
    std::uint64_t stored = 0;  // the part of `produced` copied from stored blocks
    Adler adler{};
    bool firstBlockShared = false;  // later candidates may start at the same block
    bool afterStored = false;       // the last block was stored
    // Where the last stored block's bytes end, and how many: at that block start the decode's
    // last bytes are the input's before it.
    std::uint64_t storedEnd = kUnbounded;
    std::uint32_t storedLength = 0;

    // The history: the segments, then buffer_'s first `buffered` bytes, `summed` of them
    // summed into `adler`.
    std::uint32_t buffered = 0;
    std::uint32_t summed = 0;
    std::size_t segmentCount = 0;
    std::uint32_t periodicHistory = 0;  // see FillPeriodicHistory
    Segment pending{nullptr, 0};        // the newest history, when AddToHistory could not take it

    // The path: the block starts marked for the table.
    std::size_t pathLength = 0;
    std::int64_t lastReach = kNoReach;  // the largest distance - produced since the last mark
    std::uint64_t blockCount = 0;
    std::uint64_t markStride = 1;

    // Periods that repeat: where the last one started, and the largest distance - produced
    // of the back-references since.
    PeriodStart periodStart{};
    std::int64_t periodReach = kNoReach;

    // How it ended.
    End end = End::Failed;
    std::uint64_t total = 0;
    std::uint64_t storedTotal = 0;
    std::uint64_t trailer = 0;           // as KnownEnd::trailer
    std::int64_t restReach = kNoReach;   // `reach` of what came after the last block decoded
    std::uint64_t failGap = kUnbounded;  // distance - produced of a failed back-reference
    std::uint64_t restWork = 0;          // the work of the rest taken from the table
  };
  DecodeState decode_;
};

}  // namespace vellox
