#include "core/scan/judge/candidate_judge.h"

#include <algorithm>
#include <cstdint>

#include "core/scan/judge/engine.h"

namespace vellox {

Verdict CandidateJudge::Engine::Judge(std::uint64_t offset) {
  throughTheLastRest_ = EndsThroughTheLastRest(offset);
  if (!throughTheLastRest_) DecodeBlocks((offset + 2) * 8, /*firstBlockShared=*/false);
  if (!EndedComplete()) {
    return {false, decode_.total, 0, decode_.total - decode_.storedTotal,
            BasisEnd(decode_.trailer + 4)};
  }
  return {true, decode_.total, decode_.trailer + 4, decode_.total - decode_.storedTotal,
          decode_.trailer + 4};
}

// Whether the decode ended with the final block and a right Adler-32 after it.
bool CandidateJudge::Engine::EndedComplete() const {
  return decode_.end == End::Final && length_ - decode_.trailer >= 4 &&
         decode_.adler.Value() == AdlerAt(decode_.trailer);
}

// Stored blocks that hold zlib headers, each of whose stored block reaches the same end,
// are the shape that makes the most candidates meet: the candidate at `offset` whose first
// block is a stored block ending where the last decode took the rest from the table takes it
// too, as its decode would, without the decode. Leaves how it ended as DecodeBlocks does, and
// returns true, when it does.
bool CandidateJudge::Engine::EndsThroughTheLastRest(std::uint64_t offset) {
  const LastRest last = TheLastRest();
  const std::uint32_t count = StoredBlockThrough(last, offset);
  if (count == 0) return false;
  frontier_ = (offset + 2) * 8;
  ++work_;
  const KnownEnd& rest = lastTaken_.known;
  decode_.end = rest.end;
  decode_.total = count + rest.produced;
  decode_.storedTotal = count + rest.stored;
  decode_.trailer = rest.trailer;
  if (rest.end == End::Final) {
    RangeSums::Range range = ranges_.Last();
    ranges_.MoveOn(range, offset + 7, last.blockStart, work_);
    ranges_.Remember(range);
    decode_.adler = Ahead(range.totals, count, last.adler, last.remainder);
  }
  return true;
}

// As EndsThroughTheLastRest for each, in a loop that keeps what the candidates share in
// registers. A candidate's checksum is right only if its first sum is, which one multiply
// tells: the loop leaves the few whose first sum is right to Judge, and so it needs only
// the sum of each one's stored bytes. The range's weighted total follows once, at the end.
std::size_t CandidateJudge::Engine::CountIncompleteThroughTheLastRest(
    std::span<const std::uint64_t> offsets) {
  const LastRest last = TheLastRest();
  const KnownEnd& rest = lastTaken_.known;
  const bool final = rest.end == End::Final && length_ - rest.trailer >= 4;
  const std::uint32_t expected = final ? AdlerAt(rest.trailer) : 0;
  // No sum reaches the base: a checksum that holds one cannot be right.
  const bool checked = final && (expected & 0xFFFF) < kAdlerBase && (expected >> 16) < kAdlerBase;
  // a = sum + last.adler.a, and so it is right when this plus the sum is a multiple.
  const std::uint64_t aLift = std::uint64_t{kAdlerBase} + last.adler.a - (expected & 0xFFFF);
  RangeSums::Range range = ranges_.Last();
  bool summing = false;  // `sum` is that of the stored bytes from `sumStart` to the block's end
  std::uint64_t sumStart = 0;  // where range.start will move to
  std::int64_t sum = 0;
  std::uint64_t work = 0;
  std::size_t count = 0;
  for (; count < offsets.size(); ++count) {
    const std::uint64_t offset = offsets[count];
    if (StoredBlockThrough(last, offset) == 0) break;
    if (!checked) continue;
    const std::uint64_t start = offset + 7;
    if (summing && start - sumStart < 8) {
      sum -= ranges_.SumOfFew(sumStart, start - sumStart);
      work += start - sumStart;
    } else {
      if (summing) ranges_.MoveStartOn(range, sumStart);
      ranges_.MoveOn(range, start, last.blockStart, work);
      sum = range.totals.sum;
      summing = true;
    }
    sumStart = start;
    if (IsMultipleOfTheBase(aLift + static_cast<std::uint64_t>(sum))) break;
  }
  if (summing) ranges_.MoveStartOn(range, sumStart);
  ranges_.Remember(range);
  if (count > 0) frontier_ = (offsets[count - 1] + 2) * 8;
  work_ += work + count;
  return count;
}

CandidateJudge::Engine::LastRest CandidateJudge::Engine::TheLastRest() const {
  const KnownEnd& rest = lastTaken_.known;
  const std::uint64_t position = lastTaken_.position;
  return {position % 8 == 0 && position != kUnbounded ? position / 8 : kUnbounded,
          std::max(kMaxMatch + 1, rest.historyNeeded), rest.historyBelow, rest.adler,
          Mod(rest.produced)};
}

// The LEN of the candidate at `offset`, when its first block is a stored block, not final,
// that ends where `last` starts, long enough to make the history `last` needs; else 0.
std::uint32_t CandidateJudge::Engine::StoredBlockThrough(const LastRest& last,
                                                         std::uint64_t offset) const {
  // The header, the block's first byte, LEN and NLEN, in one load: a block that reaches
  // `last` leaves the word's last byte in the input.
  if (offset + 8 > length_) return 0;
  const std::uint64_t word = LoadWord(data_ + offset);
  const auto count = static_cast<std::uint32_t>(word >> 24) & 0xFFFF;
  const auto complement = static_cast<std::uint32_t>(word >> 40) & 0xFFFF;
  if ((word & 0x070000) != 0 || (count ^ complement) != 0xFFFF ||
      offset + 7 + count != last.blockStart || count < last.fewest || count >= last.historyBelow) {
    return 0;
  }
  return count;
}

// The checksum stored big-endian at `at`.
std::uint32_t CandidateJudge::Engine::AdlerAt(std::uint64_t at) const {
  const unsigned char* check = data_ + at;
  return std::uint32_t{check[0]} << 24 | std::uint32_t{check[1]} << 16 |
         std::uint32_t{check[2]} << 8 | check[3];
}

Verdict CandidateJudge::Engine::JudgeDeflate(std::uint64_t offset) {
  // Gzip headers whose names end at the same zero share their data from its first block.
  DecodeBlocks(offset * 8, /*firstBlockShared=*/true);
  const bool complete = decode_.end == End::Final;
  return {complete, decode_.total, complete ? decode_.trailer : 0,
          decode_.total - decode_.storedTotal, BasisEnd(decode_.trailer)};
}

CandidateJudge::CandidateJudge(const unsigned char* data, std::uint64_t length,
                               bool everyByteStarts)
    : engine_(std::make_unique<Engine>(data, length, everyByteStarts)) {}
CandidateJudge::~CandidateJudge() = default;
Verdict CandidateJudge::Judge(std::uint64_t offset) { return engine_->Judge(offset); }
Verdict CandidateJudge::JudgeDeflate(std::uint64_t offset) { return engine_->JudgeDeflate(offset); }
bool CandidateJudge::JudgedThroughTheLastRest() const {
  return engine_->JudgedThroughTheLastRest();
}
std::size_t CandidateJudge::CountIncompleteThroughTheLastRest(
    std::span<const std::uint64_t> offsets) {
  return engine_->CountIncompleteThroughTheLastRest(offsets);
}
std::uint64_t CandidateJudge::Work() const { return engine_->Work(); }

}  // namespace vellox
