#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/scan/judge/block_decode.h"
#include "core/scan/judge/engine.h"
#include "core/scan/judge/history.h"

namespace vellox {
namespace {

// How many symbols DecodeFast may decode from `next` and `held` before a load of the word
// could pass `last` or a match could leave the buffer without room: its loop then counts
// them down instead of testing both. The word is loaded from the byte after the bits
// held, at most 63 bits past the position, and each symbol moves the position on by at
// most kMostSymbolBits.
std::uint32_t SymbolsWithRoom(const unsigned char* next, const unsigned char* last, unsigned held,
                              std::uint32_t buffered) {
  if (next > last || buffered >= 2 * kWindow) return 0;
  // the bits from the position to the last byte a word may be loaded from
  const std::uint64_t room = 8 * static_cast<std::uint64_t>(last - next) + held;
  if (room < 63) return 0;
  const std::uint64_t byInput = (room - 63) / kMostSymbolBits + 1;
  const std::uint32_t byBuffer = (2 * kWindow - 1 - buffered) / kMaxMatch + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(byInput, byBuffer));
}

// Decodes from `state.position` on while the input holds a word after the position and the
// buffer has room for a match, to the end of the block (its end code, a refused code, a
// distance too far back), or up to a symbol that needs more (a long code, a match into
// history not in the buffer), which is for the careful decoding.
//
// The bits wait in a word, topped up before each symbol with as many whole bytes as it has
// room for: then it holds at least 56, more than any symbol takes (48), and none past the
// end. The bytes before `next` are in the word, and the bits above the `held` ones are
// those that follow, or zeros. Kept apart from the careful decoding, whose calls would
// otherwise push this loop's state out of the registers.
[[gnu::noinline]] FastEnd DecodeFast(const unsigned char* data, std::uint64_t length,
                                     const BlockCodes& codes, unsigned char* buffer,
                                     HuffmanDecodeState& state) {
  if ((state.position >> 3) + 8 > length) return FastEnd::Careful;
  const unsigned char* const last = data + (length - 8);  // the last byte a word loads from
  const unsigned char* next = data + (state.position >> 3);
  const auto skipped = static_cast<unsigned>(state.position & 7);
  std::uint64_t word = LoadWord(next) >> skipped;
  next += 7;
  unsigned held = 56 - skipped;
  // Nothing here moves the buffer's first byte, so what was produced is the buffer's count
  // plus a constant, and reaches are counted from the buffer's end.
  const std::uint64_t beforeBuffer = state.produced - state.buffered;
  std::uint32_t buffered = state.buffered;
  std::uint32_t left = SymbolsWithRoom(next, last, held, buffered);
  std::uint64_t granted = left;  // symbols decoded: granted - left
  // The lowest index in the buffer a match copied from: the farthest reach back.
  std::uint32_t lowestSource = std::numeric_limits<std::uint32_t>::max();
  FastEnd end = FastEnd::Careful;
  while (left != 0) {
    word |= LoadWord(next) << held;
    next += (63 - held) >> 3;
    held |= 56;
    const std::uint32_t entry = codes.literals.Root(word);
    if ((entry & kLiteral) != 0) {
      buffer[buffered++] = static_cast<unsigned char>(ValueOf(entry));
      word >>= UsedBits(entry);
      held -= UsedBits(entry);
    } else {
      if ((entry & (kEndOfBlock | kRefused | kLongCode)) != 0) {
        if ((entry & kLongCode) != 0) break;
        --left;
        if ((entry & kRefused) != 0) {
          end = FastEnd::Failed;
          break;
        }
        held -= UsedBits(entry);
        end = FastEnd::Next;
        break;
      }
      const std::uint64_t distanceBits = DistanceBits(entry, word);
      const std::uint32_t distanceEntry = codes.distances.Root(distanceBits);
      if ((distanceEntry & (kLongCode | kRefused)) != 0) {
        if ((distanceEntry & kLongCode) != 0) break;
        --left;
        end = FastEnd::Failed;
        break;
      }
      const std::uint32_t distance = ValueWithExtra(distanceEntry, distanceBits);
      if (distance > buffered) {
        // History not in the buffer is for the careful decoding to join. The buffer holds no
        // more than was produced, so only a distance past it can reach before the first
        // byte, zlib's "invalid distance too far back".
        if (distance <= beforeBuffer + buffered) break;
        --left;
        state.tooFarBack = distance - (beforeBuffer + buffered);
        end = FastEnd::Failed;
        break;
      }
      const std::uint32_t matchLength = ValueWithExtra(entry, word);
      word = distanceBits >> UsedBits(distanceEntry);
      held -= UsedBits(entry) + UsedBits(distanceEntry);
      lowestSource = std::min(lowestSource, buffered - distance);
      CopyMatch(buffer + buffered, distance, matchLength);
      buffered += matchLength;
    }
    if (--left == 0) {
      left = SymbolsWithRoom(next, last, held, buffered);
      granted += left;
    }
  }
  state.position = static_cast<std::uint64_t>(next - data) * 8 - held;
  state.produced = beforeBuffer + buffered;
  state.buffered = buffered;
  state.symbols += granted - left;
  if (lowestSource != std::numeric_limits<std::uint32_t>::max()) {
    state.farthest = std::max(state.farthest, -static_cast<std::int64_t>(lowestSource) -
                                                  static_cast<std::int64_t>(beforeBuffer));
  }
  return end;
}

}  // namespace

// Decodes from the block start at `startBit` until the final block ends or decoding fails,
// leaving how it ended in decode_.end, decode_.total, decode_.storedTotal, decode_.trailer and
// decode_.adler.
void CandidateJudge::Engine::DecodeBlocks(std::uint64_t startBit, bool firstBlockShared) {
  decode_ = {.position = startBit, .firstBlockShared = firstBlockShared};
  frontier_ = startBit;

  for (;;) {
    SumBuffer();
    // The decode's own first block start, where an earlier one may have begun, is looked for too.
    const bool first = decode_.position == frontier_;
    if (first || IsKept(decode_.position, decode_.afterStored)) {
      // Most block starts are not known: the look-up stays inline.
      if (const KnownEnd* known = knownEnds_.Find(decode_.position);
          known != nullptr && TakeKnownRest(*known)) {
        lastTaken_ = {decode_.position, *known};
        break;
      }
      // No later zlib candidate starts at this one's own first block.
      if (!first || decode_.firstBlockShared) MarkBlockStart();
    }
    // In a raw scan a decode starts at every byte and meets the one before at its marks: passing
    // periods would leave none where the next decodes arrive, and each would pass them again.
    if (!everyByteStarts_ && decode_.afterStored && (decode_.position & 7) == 0 &&
        decode_.position != frontier_ && PassRepeatedPeriods())
      continue;
    const BlockEnd blockEnd = DecodeBlock();
    if (blockEnd == BlockEnd::Next) continue;
    decode_.total = decode_.produced;
    decode_.storedTotal = decode_.stored;
    if (blockEnd == BlockEnd::Final) {
      decode_.end = End::Final;
      decode_.trailer = (decode_.position + 7) / 8;
      SumBuffer();
    } else {
      decode_.trailer = decode_.position / 8;
    }
    break;
  }
  Publish();
}

// At a block start the table holds as `known`: when an earlier decode went on from here
// with a history this one matches, its end is this decode's end.
bool CandidateJudge::Engine::TakeKnownRest(const KnownEnd& known) {
  if (decode_.produced < known.historyNeeded || decode_.produced >= known.historyBelow) {
    return false;
  }
  // A final end needs this decode's own checksum: the rest's is this decode's only when the
  // rest reaches into no history, or into the same bytes of the input as the decode that
  // left it (which left it only then).
  if (known.end == End::Final && known.historyNeeded > InputHistory()) return false;
  decode_.end = known.end;
  decode_.total = decode_.produced + known.produced;
  decode_.storedTotal = decode_.stored + known.stored;
  decode_.trailer = known.trailer;
  if (known.end == End::Final) decode_.adler = Join(decode_.adler, known.adler, known.produced);
  decode_.restReach = known.historyNeeded > 0 ? static_cast<std::int64_t>(known.historyNeeded) -
                                                    static_cast<std::int64_t>(decode_.produced)
                                              : kNoReach;
  decode_.failGap =
      known.historyBelow == kUnbounded ? kUnbounded : known.historyBelow - decode_.produced;
  decode_.restWork = known.work;
  return true;
}

// Keeps block starts for the table, at most kPathCapacity of them. The next candidates
// start soon after this one, so the first half stays dense; beyond it a long decode keeps
// every second block start, then every fourth, and so on.
void CandidateJudge::Engine::MarkBlockStart() {
  if ((decode_.blockCount++ & (decode_.markStride - 1)) != 0)
    return;  // the stride is a power of two
  if (decode_.pathLength == kPathCapacity) ThinPath();
  path_[decode_.pathLength++] = {decode_.position, decode_.produced,  decode_.stored,
                                 decode_.adler,    decode_.lastReach, work_,
                                 InputHistory()};
  decode_.lastReach = kNoReach;
}

void CandidateJudge::Engine::Publish() {
  // The first mark has the most work behind it: when even that is cheap to do again, as
  // where a second stored block ends each candidate, none is kept.
  if (decode_.pathLength == 0 || work_ + decode_.restWork - path_[0].work < kWorthKeeping) return;
  PublishMarks();
}

CandidateJudge::Engine::BlockEnd CandidateJudge::Engine::DecodeBlock() {
  ++work_;
  if (!Has(3)) return BlockEnd::Failed;
  const std::uint64_t bits = Bits();
  const auto header = static_cast<unsigned>(bits & 7);
  decode_.position += 3;
  BlockEnd end = BlockEnd::Failed;
  decode_.afterStored = header >> 1 == 0;
  switch (header >> 1) {
    case 0:
      return DecodeStoredBlock(bits);
    case 1:
      // An empty block, as a partial flush writes: the end-of-block code, seven zero bits.
      if (((bits >> 3) & 0x7F) == 0 && Has(7)) {
        ++work_;
        decode_.position += 7;
        if ((header & 1) == 0) PassEmptyFixedBlocks();
        end = BlockEnd::Next;
      } else {
        end = DecodeHuffmanBlock(fixed_);
      }
      break;
    case 2:
      end = ReadDynamicCodes() ? DecodeHuffmanBlock(dynamic_) : BlockEnd::Failed;
      break;
    default:
      return BlockEnd::Failed;
  }
  if (end == BlockEnd::Next && (header & 1) != 0) return BlockEnd::Final;
  return end;
}

// Repeated flushes write runs of empty fixed blocks, and a flush after a few bytes stored
// writes a tiny stored block after a run. The decode passes both here, as many empty blocks to
// a load of the input as it holds, marking the shared block starts on the way; it stops
// before a block start the table may know, before any other block, and after a tiny stored
// block (where DecodeBlocks looks for periods that repeat), for DecodeBlocks to take on.
void CandidateJudge::Engine::PassEmptyFixedBlocks() {
  constexpr unsigned kBlockBits = 10;
  constexpr std::uint64_t kBlocksPerLoad = 57 / kBlockBits;  // LoadBits gives at least 57 bits
  constexpr std::uint64_t kLoadMask = (std::uint64_t{1} << (kBlocksPerLoad * kBlockBits)) - 1;
  constexpr std::uint64_t kEmptyBlock = 0b0000000'010;  // not final, fixed, end of block
  constexpr std::uint64_t kEmptyBlocks = kEmptyBlock * (kLoadMask / ((1u << kBlockBits) - 1));
  constexpr std::uint64_t kBlocksPerStep = 2 * kBlocksPerLoad;
  // The decode's place and work stay in registers, and go back where a block start is marked.
  std::uint64_t position = decode_.position;
  std::uint64_t work = work_;
  for (;;) {
    // Two loads' blocks a step: the run to the next stored block is often longer than one.
    std::uint64_t run = 0;
    std::uint64_t bits = LoadBits(data_, length_, position);
    std::uint64_t differ = (bits ^ kEmptyBlocks) & kLoadMask;
    if (differ == 0) {
      run = kBlocksPerLoad;
      bits = LoadBits(data_, length_, position + kBlocksPerLoad * kBlockBits);
      differ = (bits ^ kEmptyBlocks) & kLoadMask;
    }
    run += differ == 0 ? kBlocksPerLoad
                       : static_cast<std::uint64_t>(std::countr_zero(differ)) / kBlockBits;
    if (position + kBlocksPerStep * kBlockBits > endBit_)
      run = std::min(run, (endBit_ - position) / kBlockBits);
    for (std::uint64_t block = 0; block < run; ++block, position += kBlockBits, work += 2) {
      if (!IsKept(position, false)) continue;
      decode_.position = position;
      work_ = work;
      if (knownEnds_.MayBeKnown(position)) return;
      MarkBlockStart();
    }
    if (run == kBlocksPerStep) continue;
    decode_.position = position;
    work_ = work;
    // The load the run ended in holds the next block's first bits (or, where the input's end
    // cut the run short, bits TinyStoredCount turns away for lack of room).
    const std::uint64_t blocksBefore = run < kBlocksPerLoad ? run : run - kBlocksPerLoad;
    const std::uint32_t count = TinyStoredCount(position, bits >> (kBlockBits * blocksBefore));
    if (count == kNotTiny) return;
    // Its start is looked up and marked as DecodeBlocks would before the block.
    if (IsKept(position, false)) {
      if (knownEnds_.MayBeKnown(position)) return;
      MarkBlockStart();
    }
    PassTinyStored(position, count);
    decode_.afterStored = true;
    return;
  }
}

// `bits` are the input's from the block's header on: LEN and NLEN, at most ten bits on, are
// in them. Tells a final block's end itself, so that DecodeBlock ends in the call.
CandidateJudge::Engine::BlockEnd CandidateJudge::Engine::DecodeStoredBlock(std::uint64_t bits) {
  const std::uint64_t headerStart = decode_.position - 3;
  decode_.position = (decode_.position + 7) & ~std::uint64_t{7};
  if (!Has(32)) return BlockEnd::Failed;
  const auto lengths = static_cast<std::uint32_t>(bits >> (decode_.position - headerStart));
  const std::uint32_t count = lengths & 0xFFFF;
  if (count != ((lengths >> 16) ^ 0xFFFF)) return BlockEnd::Failed;
  decode_.position += 32;
  const std::uint64_t start = decode_.position / 8;
  if (length_ - start < count) {  // zlib copies what there is, then runs out
    decode_.produced += length_ - start;
    decode_.stored += length_ - start;
    decode_.position = endBit_;
    return BlockEnd::Failed;
  }
  if (count > kMaxMatch) {
    SumBuffer();
    decode_.adler = Extend(decode_.adler, ranges_.Of(start, start + count, work_), count);
    if (count >= kWindow) {
      KeepOnlyTheWindowOf(data_ + start, count);
    } else {
      AddToHistory(data_ + start, count);
    }
  } else {
    JoinPending();
    work_ += count;
    Append(data_ + start, count);
  }
  decode_.produced += count;
  decode_.stored += count;
  decode_.position += std::uint64_t{count} * 8;
  decode_.storedEnd = decode_.position;
  decode_.storedLength = count;
  return (bits & 1) != 0 ? BlockEnd::Final : BlockEnd::Next;
}

bool CandidateJudge::Engine::ReadDynamicCodes() {
  if (!Has(14)) return false;
  const std::uint64_t counts = Bits();
  const unsigned literalCount = 257 + (counts & 31);
  const unsigned distanceCount = 1 + ((counts >> 5) & 31);
  const unsigned codeLengthCount = 4 + ((counts >> 10) & 15);
  decode_.position += 14;
  if (literalCount > 286 || distanceCount > 30) return false;
  if (!Has(3 * codeLengthCount)) return false;
  const std::uint64_t lengthBits = Bits();
  decode_.position += 3 * codeLengthCount;
  // Σ 2^(7 - length) over the code-length code's codes, 128 for a complete set, the only
  // kind Build takes here: most sets read from bytes that are no deflate data fail this
  // test, and need no more. zlib reads an empty code-length code, then fails for want of
  // an end-of-block code.
  constexpr std::array<unsigned, 8> kShare = {0, 64, 32, 16, 8, 4, 2, 1};
  unsigned kraft = 0;
  std::array<std::uint8_t, 19> codeLengthLengths{};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    const auto length = static_cast<std::uint8_t>((lengthBits >> (3 * i)) & 7);
    kraft += kShare[length];
    codeLengthLengths[kCodeLengthOrder[i]] = length;
  }
  if (kraft != 128) return false;
  if (!codeLengths_.Build(codeLengthLengths.data(), kCodeLengthMeanings.data(), 19,
                          Incomplete::Refused, false))
    return false;

  std::array<std::uint8_t, 286 + 30> lengths{};
  const unsigned total = literalCount + distanceCount;
  for (unsigned have = 0; have < total;) {
    std::uint64_t bits = Bits();
    const std::uint32_t entry = codeLengths_.Decode(bits);
    const unsigned used = UsedBits(entry);
    if ((entry & kRefused) != 0 || !Has(used)) return false;
    const std::uint32_t symbol = ValueOf(entry);
    bits >>= used;
    if (symbol < 16) {
      decode_.position += used;
      lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    unsigned extraBits = 7;
    unsigned repeat = 11;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (have == 0) return false;
      extraBits = 2;
      repeat = 3;
      value = lengths[have - 1];
    } else if (symbol == 17) {
      extraBits = 3;
      repeat = 3;
    }
    if (!Has(used + extraBits)) return false;
    repeat += static_cast<unsigned>(bits & ((1u << extraBits) - 1));
    decode_.position += used + extraBits;
    if (have + repeat > total) return false;
    std::fill_n(lengths.begin() + have, repeat, value);
    have += repeat;
  }
  if (lengths[256] == 0) return false;
  return dynamic_.literals.Build(lengths.data(), kLiteralMeanings.data(), literalCount,
                                 Incomplete::SingleCodeAllowed, false) &&
         dynamic_.distances.Build(lengths.data() + literalCount, kDistanceMeanings.data(),
                                  distanceCount, Incomplete::SingleCodeAllowed, true);
}

CandidateJudge::Engine::BlockEnd CandidateJudge::Engine::DecodeHuffmanBlock(
    const BlockCodes& codes) {
  JoinPending();
  // The state lives in a local: every byte stored into the buffer could alias the members,
  // which the compiler would then load and store again around each one.
  HuffmanDecodeState state{decode_.position, decode_.produced, decode_.buffered};
  unsigned char* const buffer = buffer_.data();
  const auto slideIfFull = [&] {
    if (state.buffered < 2 * kWindow) return;
    decode_.buffered = state.buffered;
    Slide();
    state.buffered = decode_.buffered;
  };

  // One symbol, the careful way: `bits` start it, `left` of them lie in the input. Returns
  // the bits it took; `ended` once the block has ended, and `end` how. Forced inline into both
  // loops below: left to itself the compiler makes it a call, which keeps `state` in memory.
  BlockEnd end = BlockEnd::Failed;
  bool ended = false;
  const auto fail = [&] {
    ended = true;
    return 0u;
  };
  const auto symbol = [&](std::uint64_t bits, std::uint64_t left) __attribute__((always_inline)) {
    const std::uint32_t entry = codes.literals.Decode(bits);
    ++state.symbols;
    if ((entry & kLiteral) != 0) {
      if (UsedBits(entry) > left) return fail();
      slideIfFull();
      buffer[state.buffered++] = static_cast<unsigned char>(ValueOf(entry));
      ++state.produced;
      return UsedBits(entry);
    }
    if ((entry & (kEndOfBlock | kRefused)) != 0) {
      ended = true;
      if ((entry & kRefused) == 0 && UsedBits(entry) <= left) end = BlockEnd::Next;
      return UsedBits(entry);
    }
    const std::uint32_t distanceEntry = codes.distances.Decode(DistanceBits(entry, bits));
    if ((distanceEntry & kRefused) != 0) return fail();
    const Match match = MatchOf(entry, distanceEntry, bits);
    if (match.bits > left) return fail();
    // The buffer holds no more than was produced, so only a distance past it can reach
    // before the first byte, zlib's "invalid distance too far back".
    if (match.distance > state.buffered) {
      if (match.distance > state.produced) {
        decode_.failGap = match.distance - state.produced;
        return fail();
      }
      decode_.buffered = state.buffered;
      Materialize();
      state.buffered = decode_.buffered;
    }
    slideIfFull();
    state.farthest = std::max(state.farthest, static_cast<std::int64_t>(match.distance) -
                                                  static_cast<std::int64_t>(state.produced));
    CopyMatch(buffer + state.buffered, match.distance, match.length);
    state.buffered += match.length;
    state.produced += match.length;
    return match.bits;
  };

  // Short blocks are decoded the careful way alone: a decode through many of them would
  // spend more on entering DecodeFast than it saves.
  for (unsigned i = 0; i < kCarefulSymbols && !ended; ++i)
    state.position += symbol(LoadBits(data_, length_, state.position), endBit_ - state.position);
  while (!ended) {
    const FastEnd fastEnd = DecodeFast(data_, length_, codes, buffer, state);
    if (fastEnd != FastEnd::Careful) {
      if (fastEnd == FastEnd::Next) end = BlockEnd::Next;
      if (state.tooFarBack != 0) decode_.failGap = state.tooFarBack;
      break;
    }
    state.position += symbol(LoadBits(data_, length_, state.position), endBit_ - state.position);
  }
  decode_.position = state.position;
  decode_.produced = state.produced;
  decode_.buffered = state.buffered;
  work_ += state.symbols;
  decode_.lastReach = std::max(decode_.lastReach, state.farthest);
  decode_.periodReach = std::max(decode_.periodReach, state.farthest);
  return end;
}

}  // namespace vellox
