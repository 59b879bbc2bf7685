#include "convert/candidate_judge.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/bit_writer.h"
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
// starts than a walk keeps, so the first walk's path is thinned; the input is padded so that the
// judge's table holds all it keeps.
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
  const auto adler = static_cast<std::uint32_t>(
      adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<unsigned char>(adler >> shift));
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

// Candidates far into the first walk's path meet its thinned marks, where a copy that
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

}  // namespace
}  // namespace vellox
