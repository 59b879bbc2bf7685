/*
 * Checks that a zlib stream can be grown to an exact size and still inflate to the same data. A
 * table of inputs and deflate settings yields streams that end in different kinds of block; each
 * is padded by a range of growths and inflated again by a reference decoder. The last two tests
 * cover refusals: a target size below the stream's own, and bytes that are not one complete
 * stream.
 */
#include "core/formats/deflate_padding.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "tests/support/stream_files.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::DeflatedWith;
using testing::InflateReference;

struct PaddingCase {
  const char* name;
  Bytes data;
  ZlibSettings settings;
  // Whether a growth of one byte is always reached: a dynamic final block has room for
  // more code-length entries. Every other growth is always reached.
  bool everyGrowth;
};

std::vector<PaddingCase> PaddingCases() {
  std::vector<PaddingCase> cases;
  for (unsigned seed = 0; seed < 16; ++seed) {
    cases.push_back({"text",
                     testing::SampleText(3000 + seed * 611, seed),
                     {6, 8, 15, Z_DEFAULT_STRATEGY},
                     true});
  }
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  // Five bytes are too few to repay a dynamic block's code tables, so zlib picks the fixed codes
  // at each of these levels.
  for (const int level : {1, 6, 9})
    cases.push_back({"fixed block", hello, {level, 8, 15, Z_DEFAULT_STRATEGY}, false});
  cases.push_back({"stored", testing::RandomData(3000, 1), {0, 8, 15, Z_DEFAULT_STRATEGY}, false});
  testing::Bytes mixed = testing::SampleText(40000, 3);  // a stored block between dynamic ones
  const testing::Bytes noise = testing::RandomData(20000, 4);
  mixed.insert(mixed.begin() + 20000, noise.begin(), noise.end());
  cases.push_back({"stored inside", mixed, {6, 8, 15, Z_DEFAULT_STRATEGY}, true});
  // Memory level 1 gives zlib a small symbol buffer, so it closes blocks often.
  cases.push_back({"several blocks", testing::SampleText(300000, 2), {9, 1, 12, Z_FILTERED}, true});
  cases.push_back({"empty", {}, {6, 8, 15, Z_DEFAULT_STRATEGY}, false});
  return cases;
}

TEST(DeflatePaddingTest, GrownStreamsInflateToTheSameDataReadingExactlyTheirLength) {
  for (const PaddingCase& padding : PaddingCases()) {
    const Bytes stream = DeflatedWith(padding.data, padding.settings);
    // Tries each growth from 0 to 40, then 200 and 1000; the next step, 5000, ends the loop.
    for (std::size_t growth = 0; growth <= 1000; growth = growth < 40 ? growth + 1 : growth * 5) {
      SCOPED_TRACE(std::string(padding.name) + " of " + std::to_string(padding.data.size()) +
                   " bytes, grown by " + std::to_string(growth));
      const std::optional<Bytes> padded = PadZlibStream(stream, stream.size() + growth);
      if (!padded) {
        EXPECT_TRUE(growth == 1 && !padding.everyGrowth);
        continue;
      }
      ASSERT_EQ(padded->size(), stream.size() + growth);
      const testing::Inflation inflation = InflateReference(*padded);
      EXPECT_EQ(inflation.status, Z_STREAM_END);
      EXPECT_EQ(inflation.data, padding.data);
      // Equal lengths show that the padding sits inside the stream: bytes merely added after the
      // trailer would be left unread.
      EXPECT_EQ(inflation.consumed, padded->size());
      // The two header bytes and, below, the four Adler-32 bytes must come through unchanged.
      EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 2, padded->begin()));
      EXPECT_TRUE(std::equal(stream.end() - 4, stream.end(), padded->end() - 4));
    }
  }
}

TEST(DeflatePaddingTest, RefusesToShortenAStream) {
  const Bytes stream = DeflatedWith(testing::SampleText(500, 1), {6, 8, 15, Z_DEFAULT_STRATEGY});
  EXPECT_FALSE(PadZlibStream(stream, stream.size() - 1));
  EXPECT_FALSE(PadZlibStream(stream, 0));
}

TEST(DeflatePaddingTest, RefusesWhatIsNotOneCompleteStream) {
  Bytes stream = DeflatedWith(testing::SampleText(500, 1), {6, 8, 15, Z_DEFAULT_STRATEGY});
  Bytes withTail = stream;
  withTail.insert(withTail.end() - 4, 0x00);  // a byte between the deflate data and the trailer
  Bytes cut(stream.begin(), stream.end() - 10);
  const Bytes withDictionary = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
  // The target is larger than the input, so a refusal here cannot come from the shortening rule.
  for (const Bytes& bad : {withTail, cut, withDictionary, Bytes{0x78, 0x9C}})
    EXPECT_FALSE(PadZlibStream(bad, bad.size() + 10));
}

}  // namespace
}  // namespace vellox
