#include "core/scan/judge/candidate_judge.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/bit_writer.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::BitWriter;
using testing::Bytes;

constexpr std::size_t kUnits = 5000;
constexpr unsigned kDeepDistance = 40;  // more than the bytes of six units

struct ChainStream {
  Bytes bytes;
  std::vector<std::size_t> headers;  // the zlib headers inside it, in order
  std::size_t end = 0;               // just past the stream's Adler-32
};

// One zlib stream of units, each a stored block that holds a zlib header and then a fixed
// block of a literal and a copy. The copy of each unit after the first `deepEvery` whose
// index is `deepPhase` modulo `deepEvery` reaches 40 bytes back, further than the
// candidates that start at the six headers before it have decoded. The stream has far more block
// starts than a decode keeps, so the first decode's path is thinned; the input is padded so that
// the judge's table holds all it keeps.
ChainStream Chain(unsigned deepEvery, unsigned deepPhase) {
  ChainStream chain;
  Bytes& bytes = chain.bytes;
  bytes = {0x78, 0x01};
  Bytes data;
  BitWriter bits(bytes);
  for (std::size_t unit = 0; unit < kUnits; ++unit) {
    bits.Field(0, 1);
    bits.Field(0, 2);
    bits.ToByte();
    bits.Field(2, 16);
    bits.Field(0xFFFD, 16);
    chain.headers.push_back(bytes.size());
    bits.Field(0x78, 8);
    bits.Field(0x01, 8);
    data.insert(data.end(), {0x78, 0x01});

    const auto literal = static_cast<unsigned>('a' + unit % 7);
    bits.Field(0, 1);
    bits.Field(1, 2);
    bits.Code(0x30 + literal, 8);
    data.push_back(static_cast<unsigned char>(literal));
    bits.Code(1, 7);  // length 3
    const bool deep = unit >= deepEvery && unit % deepEvery == deepPhase;
    const std::size_t distance = deep ? kDeepDistance : 1;
    if (deep) {
      bits.Code(10, 5);  // distances 33 to 48
      bits.Field(kDeepDistance - 33, 4);
    } else {
      bits.Code(0, 5);
    }
    for (int i = 0; i < 3; ++i) data.push_back(data[data.size() - distance]);
    bits.Code(0, 7);  // end of block
  }
  bits.Field(1, 1);
  bits.Field(1, 2);
  bits.Code(0, 7);
  bits.ToByte();
  testing::AppendAdler32(bytes, data);
  chain.end = bytes.size();
  bytes.resize(std::size_t{1} << 20);
  return chain;
}

// The first candidate decodes the whole stream, then those at the headers of units
// [firstUnit, lastUnit) are judged: each must end as zlib ends it.
void ExpectVerdictsOfZlib(const ChainStream& chain, std::size_t firstUnit, std::size_t lastUnit) {
  CandidateJudge judge(chain.bytes.data(), chain.bytes.size(), /*everyByteStarts=*/false);
  std::vector<std::size_t> offsets = {0};
  offsets.insert(offsets.end(), chain.headers.begin() + static_cast<std::ptrdiff_t>(firstUnit),
                 chain.headers.begin() + static_cast<std::ptrdiff_t>(lastUnit));
  for (const std::size_t offset : offsets) {
    SCOPED_TRACE(offset);
    const Verdict verdict = judge.Judge(offset);
    const testing::Inflation inflation = testing::InflateReference(
        Bytes(chain.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
              chain.bytes.begin() + static_cast<std::ptrdiff_t>(chain.end)));
    EXPECT_EQ(verdict.complete, inflation.status == Z_STREAM_END);
    EXPECT_EQ(verdict.produced, inflation.data.size());
    if (verdict.complete) {
      EXPECT_EQ(verdict.end, offset + inflation.consumed);
    }
  }
}

// Candidates far into the first decode's path meet its thinned marks, where a copy that
// reaches before a mark must keep them off.
TEST(CandidateJudgeTest, CandidatesThatMeetAThinnedPathEndAsZlibEnds) {
  ExpectVerdictsOfZlib(Chain(37, 36), 2000, 2400);
}

// When a full path is thinned, its last mark goes; the copies between it and the mark
// before it must still keep later candidates off that one. Where the first thinning falls
// depends on which block starts the judge keeps, so a deep copy every eighth unit is tried
// at each of the eight phases, with the candidates around the first thinning judged.
TEST(CandidateJudgeTest, ThinningKeepsTheReachBeforeTheMarkItDrops) {
  for (unsigned phase = 0; phase < 8; ++phase) {
    SCOPED_TRACE(phase);
    ExpectVerdictsOfZlib(Chain(8, phase), 3400, 3900);
  }
}

// Fixed-Huffman codes and fields, for streams made a block at a time.
class FixedBlocks {
 public:
  explicit FixedBlocks(Bytes& bytes) : bits_(bytes) {}
  void Start(bool final) {
    bits_.Field(final ? 1 : 0, 1);
    bits_.Field(1, 2);
  }
  void Literal(unsigned char literal) { testing::FixedLiteral(bits_, literal); }
  void Copy(unsigned length, unsigned distance) { testing::FixedCopy(bits_, length, distance); }
  void End() { bits_.Code(0, 7); }
  void Stored(const Bytes& data) { testing::StoredBlock(bits_, data); }
  void ToByte() { bits_.ToByte(); }

 private:
  BitWriter bits_;
};

struct Period {
  const char* name;
  unsigned emptyBlocks;   // empty fixed blocks first
  Bytes literals;         // then a fixed block of these and
  unsigned copyLength;    // a copy of this many bytes (none when 0)
  unsigned copyDistance;  // from this far back
  Bytes stored;           // and last a stored block of these bytes
};

// A zlib stream: a fixed block of ten literals, `times` copies of `period`, a block that
// copies 258 bytes from as far back as it can, and a final empty block; its Adler-32
// right, or not. Zlib inflates it as the control.
struct MadeStream {
  Bytes bytes;
  std::size_t storedBytes = 0;  // of the data, those from stored blocks
};

MadeStream PeriodicStream(const Period& period, std::size_t times, bool rightChecksum) {
  MadeStream made;
  Bytes& bytes = made.bytes;
  bytes = {0x78, 0x01};
  Bytes data;
  FixedBlocks blocks(bytes);
  blocks.Start(false);
  for (unsigned char literal = 'A'; literal < 'A' + 10; ++literal) {
    blocks.Literal(literal);
    data.push_back(literal);
  }
  blocks.End();
  const auto copy = [&](unsigned length, unsigned distance) {
    blocks.Copy(length, distance);
    for (unsigned i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
  };
  for (std::size_t time = 0; time < times; ++time) {
    for (unsigned block = 0; block < period.emptyBlocks; ++block) {
      blocks.Start(false);
      blocks.End();
    }
    if (!period.literals.empty() || period.copyLength != 0) {
      blocks.Start(false);
      for (const unsigned char literal : period.literals) {
        blocks.Literal(literal);
        data.push_back(literal);
      }
      if (period.copyLength != 0) copy(period.copyLength, period.copyDistance);
      blocks.End();
    }
    blocks.Stored(period.stored);
    data.insert(data.end(), period.stored.begin(), period.stored.end());
    made.storedBytes += period.stored.size();
  }
  blocks.Start(false);
  copy(258, static_cast<unsigned>(std::min<std::size_t>(data.size(), 32768)));
  blocks.End();
  blocks.Start(true);
  blocks.End();
  blocks.ToByte();
  testing::AppendAdler32(bytes, data, rightChecksum);
  return made;
}

// Periods of blocks that reach back into nothing before them are passed as many at a time
// as their bytes repeat for: whatever each makes, a few bytes or more than a window, and
// however many there are, the stream ends as zlib ends it, history and checksum right to
// the last copy. A period whose copy reaches into the period before is decoded as it comes.
TEST(CandidateJudgeTest, RepeatedPeriodsEndAsZlibEnds) {
  const Bytes text = testing::RandomData(40000, 5);
  const Bytes kilobyte(text.begin(), text.begin() + 1000);
  const Period periods[] = {
      {"EmptyBlocksAndTwoStoredBytes", 8, {}, 0, 0, {'x', 'y'}},
      {"EmptyBlocksAndAnEmptyStoredBlock", 3, {}, 0, 0, {}},
      {"LiteralsAndACopyOfThem", 0, {'a', 'b'}, 3, 2, {}},
      {"ACopyFromThePeriodBefore", 0, {'q'}, 4, 7, {'r'}},
      {"AKilobyteStored", 1, {}, 0, 0, kilobyte},
      {"MoreThanAWindowStored", 0, {}, 0, 0, text},
  };
  for (const Period& period : periods) {
    const std::size_t longest = period.stored.size() > 10000 ? 40 : 20000;
    for (const std::size_t times :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{30}, longest}) {
      for (const bool rightChecksum : {true, false}) {
        SCOPED_TRACE(std::string(period.name) + " " + std::to_string(times) + " times");
        const MadeStream made = PeriodicStream(period, times, rightChecksum);
        const Bytes& stream = made.bytes;
        CandidateJudge judge(stream.data(), stream.size(), /*everyByteStarts=*/false);
        const Verdict verdict = judge.Judge(0);
        const testing::Inflation inflation = testing::InflateReference(stream);
        EXPECT_EQ(verdict.complete, inflation.status == Z_STREAM_END);
        EXPECT_EQ(verdict.complete, rightChecksum);
        EXPECT_EQ(verdict.produced, inflation.data.size());
        EXPECT_EQ(verdict.huffmanProduced, inflation.data.size() - made.storedBytes);
        if (verdict.complete) {
          EXPECT_EQ(verdict.end, inflation.consumed);
        }
        // Passed at once, twice the periods cost less than a unit of work more each.
        if (times == longest && period.copyDistance <= period.literals.size()) {
          const Bytes twice = PeriodicStream(period, 2 * times, rightChecksum).bytes;
          CandidateJudge judgeOfTwice(twice.data(), twice.size(), /*everyByteStarts=*/false);
          EXPECT_EQ(judgeOfTwice.Judge(0).complete, rightChecksum);
          EXPECT_LT(judgeOfTwice.Work(), judge.Work() + times);
        }
      }
    }
  }
}

// A zlib stream whose first block, stored, holds a zlib header every 16 bytes, each with a
// stored block that ends where the outer one does (every fifth of them final); then a block
// of 100 literals and a copy from 600 bytes back, and a block of the reserved type. Each
// candidate, judged in turn by one judge, ends as zlib ends it: those with 500 bytes or more
// of their own before the copy fail at the reserved block, the others at the copy, the
// final ones at their checksum.
TEST(CandidateJudgeTest, CandidatesWhoseStoredBlocksEndTogetherEndAsZlibEnds) {
  constexpr std::size_t kInner = 4000;
  Bytes bytes = {0x78, 0x01};
  FixedBlocks blocks(bytes);
  Bytes inner(kInner, 'k');
  for (std::size_t at = 0; at + 16 <= kInner; at += 16) {
    const auto count = static_cast<unsigned>(kInner - at - 7);
    const unsigned char final = at % 80 == 16 ? 1 : 0;
    const Bytes unit = {0x78,
                        0x01,
                        final,
                        static_cast<unsigned char>(count & 0xFF),
                        static_cast<unsigned char>(count >> 8),
                        static_cast<unsigned char>(~count & 0xFF),
                        static_cast<unsigned char>((~count >> 8) & 0xFF)};
    std::copy(unit.begin(), unit.end(), inner.begin() + static_cast<std::ptrdiff_t>(at));
  }
  blocks.Stored(inner);
  blocks.Start(false);
  for (int i = 0; i < 100; ++i) blocks.Literal(static_cast<unsigned char>('a' + i % 26));
  blocks.Copy(10, 600);
  blocks.End();
  testing::BitWriter(bytes).Field(0b111, 3);  // final, of the reserved type
  bytes.resize(bytes.size() + 64, 'p');
  CandidateJudge judge(bytes.data(), bytes.size(), /*everyByteStarts=*/false);
  for (std::size_t offset = 0; offset < 2 + 5 + kInner; offset += offset == 0 ? 7 : 16) {
    SCOPED_TRACE(offset);
    const Verdict verdict = judge.Judge(offset);
    const testing::Inflation inflation = testing::InflateReference(
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()));
    EXPECT_FALSE(verdict.complete);
    EXPECT_NE(inflation.status, Z_STREAM_END);
    EXPECT_EQ(verdict.produced, inflation.data.size());
  }
}

// A zlib stream whose first block, stored, holds a zlib header every 7 bytes, each with a
// stored block that ends at one of `entries` block starts of what follows: fixed blocks of
// a copy of 11 bytes from 5 back, each block three bytes, reaching into the stored bytes
// behind the first; then a final empty block and the Adler-32 of the candidate at
// `checkedUnit` (the stream itself when it is none).
Bytes CopyChainStream(std::size_t entries, std::optional<std::size_t> checkedUnit) {
  constexpr std::size_t kRegion = 700;
  constexpr std::size_t kChainBlocks = 400;
  Bytes bytes = {0x78, 0x01};
  Bytes region(kRegion, 's');
  for (std::size_t at = 0, unit = 0; at + 7 <= kRegion; at += 7, ++unit) {
    const auto count = static_cast<unsigned>(kRegion + 3 * (unit % entries) - (at + 7));
    const Bytes header = {0x78,
                          0x01,
                          0x00,
                          static_cast<unsigned char>(count & 0xFF),
                          static_cast<unsigned char>(count >> 8),
                          static_cast<unsigned char>(~count & 0xFF),
                          static_cast<unsigned char>((~count >> 8) & 0xFF)};
    std::copy(header.begin(), header.end(), region.begin() + static_cast<std::ptrdiff_t>(at));
  }
  FixedBlocks blocks(bytes);
  blocks.Stored(region);
  for (std::size_t block = 0; block < kChainBlocks; ++block) {
    blocks.Start(false);
    blocks.Copy(11, 5);
    blocks.End();
  }
  blocks.Start(true);
  blocks.End();
  blocks.ToByte();
  bytes.resize(bytes.size() + 4);
  const std::size_t checked = checkedUnit ? 7 + 7 * *checkedUnit : 0;
  const Bytes data = testing::InflateReference(
                         Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(checked), bytes.end()))
                         .data;
  bytes.resize(bytes.size() - 4);
  testing::AppendAdler32(bytes, data);
  return bytes;
}

// Candidates whose stored blocks end at one block start, where what follows reaches back
// into their stored bytes, share what follows, checksum and all: their bytes there are the
// same bytes of the input. Those that enter at different block starts each have other bytes
// behind them, and decode on alone. Either way each ends as zlib ends it, the one the
// trailer is right for complete; and where they share, the rest is decoded about once.
TEST(CandidateJudgeTest, CandidatesWithTheSameStoredBytesBehindThemShareTheirEnd) {
  for (const std::size_t entries : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    for (const std::optional<std::size_t> checkedUnit :
         {std::optional<std::size_t>{}, std::optional<std::size_t>{4},
          std::optional<std::size_t>{60}}) {
      const Bytes bytes = CopyChainStream(entries, checkedUnit);
      CandidateJudge judge(bytes.data(), bytes.size(), /*everyByteStarts=*/false);
      for (std::size_t offset = 0; offset < 700; offset += 7) {
        SCOPED_TRACE(std::to_string(entries) + " entries, candidate at " + std::to_string(offset));
        const Verdict verdict = judge.Judge(offset);
        const testing::Inflation inflation = testing::InflateReference(
            Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()));
        EXPECT_EQ(verdict.complete, inflation.status == Z_STREAM_END);
        EXPECT_EQ(verdict.produced, inflation.data.size());
        if (verdict.complete) {
          EXPECT_EQ(verdict.end, offset + inflation.consumed);
        }
      }
      // Alone, each candidate would decode the 400 copies: about 5000 units each.
      if (entries == 1) {
        EXPECT_LT(judge.Work(), 50000u);
      }
    }
  }
}

}  // namespace
}  // namespace vellox
