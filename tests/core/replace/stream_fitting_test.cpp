#include "core/replace/stream_fitting.h"

#include <zlib.h>
#include <zopfli/zopfli.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "cli/message_printer.h"
#include "core/formats/deflate_padding.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::DeflatedWith;
using testing::InflateReference;
using testing::SampleText;

Bytes ZopfliReference(const Bytes& data, int iterations) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = iterations;
  unsigned char* out = nullptr;
  std::size_t size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &size);
  Bytes stream(out, out + size);
  std::free(out);
  return stream;
}

// The length of the stream that `attempt` makes of `data`, by zlib or zopfli themselves.
std::size_t AttemptLength(const FitAttempt& attempt, const Bytes& data) {
  return attempt.tier == FitTier::Zopfli ? ZopfliReference(data, attempt.zopfliIterations).size()
                                         : DeflatedWith(data, attempt.settings).size();
}

void ExpectFittedStreamOf(const FitResult& result, const Bytes& slot, const Bytes& data) {
  ASSERT_TRUE(result.fitted) << "over by " << result.overBy << " with "
                             << cli::AttemptText(result.attempt, Language::English);
  ASSERT_EQ(result.stream.size(), slot.size());
  const testing::Inflation inflation = InflateReference(result.stream);
  EXPECT_EQ(inflation.status, Z_STREAM_END);
  EXPECT_EQ(inflation.data, data);
  EXPECT_EQ(inflation.consumed, slot.size());
  EXPECT_EQ(AttemptLength(result.attempt, data) + result.padding, slot.size())
      << cli::AttemptText(result.attempt, Language::English);
}

struct SlotCase {
  ZlibSettings madeWith;
  std::size_t size;
};

const SlotCase kSlots[] = {
    {{6, 8, 15, Z_DEFAULT_STRATEGY}, 8000},
    {{9, 9, 15, Z_DEFAULT_STRATEGY}, 8000},
    {{9, 9, 15, Z_FILTERED}, 12000},
    {{1, 8, 15, Z_DEFAULT_STRATEGY}, 8000},
    {{0, 8, 15, Z_DEFAULT_STRATEGY}, 5000},
    {{4, 1, 9, Z_FILTERED}, 8000},
    {{5, 3, 10, Z_FIXED}, 8000},
    {{8, 6, 13, Z_FILTERED}, 8000},
    {{6, 8, 14, Z_HUFFMAN_ONLY}, 8000},
    {{6, 8, 11, Z_RLE}, 8000},
    {{6, 8, 15, Z_DEFAULT_STRATEGY}, 0},
};

class FitTest : public ::testing::TestWithParam<SlotCase> {
 protected:
  Bytes data_ = SampleText(GetParam().size, 7);
  Bytes slot_ = DeflatedWith(data_, GetParam().madeWith);
};

TEST_P(FitTest, UnchangedDataGivesTheSameBytesFromItsOwnSettings) {
  const FitResult result = FitStream(slot_, data_);
  ASSERT_TRUE(result.fitted);
  EXPECT_EQ(result.stream, slot_);
  EXPECT_EQ(result.attempt.tier, FitTier::OwnSettings);
  EXPECT_EQ(DeflatedWith(data_, result.attempt.settings), slot_);
  EXPECT_EQ(result.padding, 0u);
}

TEST_P(FitTest, EditsThatFitGiveAStreamOfTheSlotsLength) {
  if (data_.empty()) GTEST_SKIP() << "no byte to edit";
  Bytes edited = data_;
  edited[edited.size() / 2] ^= 0x20;
  Bytes grown = data_;
  grown.insert(grown.end(), data_.end() - 6, data_.end());  // a repeat: a few bits more
  for (const Bytes& data : {edited, grown})
    ExpectFittedStreamOf(FitStream(slot_, data), slot_, data);
}

TEST_P(FitTest, GrowthThatCannotFitSaysByHowMuchTheClosestAttemptWasOver) {
  Bytes grown = data_;
  const Bytes noise = testing::RandomData(slot_.size() + 100, 9);
  grown.insert(grown.begin() + static_cast<std::ptrdiff_t>(grown.size() / 3), noise.begin(),
               noise.end());
  const FitResult result = FitStream(slot_, grown);
  ASSERT_FALSE(result.fitted);
  EXPECT_TRUE(result.stream.empty());
  EXPECT_GE(result.overBy, 100u);
  EXPECT_EQ(AttemptLength(result.attempt, grown), slot_.size() + result.overBy)
      << cli::AttemptText(result.attempt, Language::English);
}

std::string CaseName(const ::testing::TestParamInfo<SlotCase>& param) {
  return testing::TestName(param.param.madeWith) + "_" + std::to_string(param.param.size);
}

INSTANTIATE_TEST_SUITE_P(EverySetting, FitTest, ::testing::ValuesIn(kSlots), CaseName);

// Readers that inflate with the stream's own window refuse a header that names a larger
// one and any distance beyond it: every window from 512 bytes to 32 KiB, its own settings
// out of reach (the slot is padded), so that the other zlib settings make the stream.
class FitWindowTest : public ::testing::TestWithParam<int> {};

TEST_P(FitWindowTest, TheNewStreamKeepsTheSlotsWindow) {
  const int windowBits = GetParam();
  const Bytes data = SampleText(40000, 21);
  const Bytes older(data.begin(), data.end() - 200);
  const Bytes made = DeflatedWith(older, {6, 8, windowBits, Z_DEFAULT_STRATEGY});
  const std::optional<Bytes> slot = PadZlibStream(made, made.size() + 400);
  ASSERT_TRUE(slot);
  const FitResult result = FitStream(*slot, data);
  ExpectFittedStreamOf(result, *slot, data);
  EXPECT_EQ(result.attempt.tier, FitTier::Zlib);
  EXPECT_EQ(result.attempt.settings.windowBits, windowBits);
  EXPECT_EQ(result.stream[0], (*slot)[0]);  // CMF: the method and the window
  // zlib's inflate held to the slot's window takes it.
  z_stream inflater{};
  ASSERT_EQ(inflateInit2(&inflater, windowBits), Z_OK);
  Bytes stream = result.stream;
  Bytes out(data.size() + 1);
  inflater.next_in = stream.data();
  inflater.avail_in = static_cast<uInt>(stream.size());
  inflater.next_out = out.data();
  inflater.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END) << (inflater.msg ? inflater.msg : "");
  inflateEnd(&inflater);
}

// zopfli's window is 32 KiB: it is tried only for a slot of that window.
TEST_P(FitWindowTest, ZopfliIsTriedOnlyInA32KiBWindow) {
  const int windowBits = GetParam();
  const Bytes data = SampleText(8000, 22);
  const Bytes slot = DeflatedWith(data, {9, 9, windowBits, Z_DEFAULT_STRATEGY});
  const FitResult result = FitStream(slot, testing::RandomData(data.size(), 23));
  ASSERT_FALSE(result.fitted);
  EXPECT_EQ(result.zopfliSkipped, windowBits != 15);
  EXPECT_NE(result.attempt.tier, windowBits != 15 ? FitTier::Zopfli : FitTier::Unchanged);
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, FitWindowTest, ::testing::Range(9, 16));

// A level-7 stream of a 4 KiB window has too little slack for a one-byte edit under any
// zlib setting of that window; zopfli would fit it, but only by naming 32 KiB. It is
// refused, and the result says that zopfli was not tried.
TEST(FitWindowTest, WhatOnlyAWiderWindowFitsIsRefused) {
  const Bytes data = SampleText(8000, 7);
  const Bytes slot = DeflatedWith(data, {7, 9, 12, Z_DEFAULT_STRATEGY});
  Bytes edited = data;
  edited[edited.size() / 2] ^= 0x20;
  const FitResult result = FitStream(slot, edited);
  ASSERT_FALSE(result.fitted);
  EXPECT_TRUE(result.zopfliSkipped);
  EXPECT_EQ(result.attempt.settings.windowBits, 12);
  // What zopfli would have made fits, with the header of 32 KiB.
  const std::optional<Bytes> wider = PadZlibStream(ZopfliReference(edited, 15), slot.size());
  ASSERT_TRUE(wider);
  EXPECT_EQ((*wider)[0] >> 4, 7);
}

// A slot some bytes longer than the first attempt: the slot holds shorter data, padded, so
// that no zlib setting reproduces it and the first attempt is zlib 6/8/15/default.
TEST(FitPaddingTest, FillsEveryShortfallOfTheFirstAttempt) {
  const Bytes data = SampleText(12000, 11);
  const Bytes older(data.begin(), data.end() - 300);
  const ZlibSettings usual{6, 8, 15, Z_DEFAULT_STRATEGY};
  const std::size_t firstAttempt = DeflatedWith(data, usual).size();
  for (std::size_t shortfall = 1; shortfall <= 24; ++shortfall) {
    SCOPED_TRACE("short by " + std::to_string(shortfall));
    const std::optional<Bytes> slot =
        PadZlibStream(DeflatedWith(older, usual), firstAttempt + shortfall);
    ASSERT_TRUE(slot);
    ASSERT_EQ(InflateReference(*slot).data, older);
    const FitResult result = FitStream(*slot, data);
    ExpectFittedStreamOf(result, *slot, data);
    EXPECT_EQ(result.attempt.tier, FitTier::Zlib);
    EXPECT_EQ(result.attempt.settings, usual);
    EXPECT_EQ(result.padding, shortfall);
  }
}

TEST(FitTierTest, ZopfliFitsWhatNoZlibSettingDoes) {
  const Bytes data = SampleText(30000, 12);
  const Bytes slot = ZopfliReference(data, 1);
  Bytes edited = data;
  edited[100] = 'X';
  const FitResult result = FitStream(slot, edited);
  ExpectFittedStreamOf(result, slot, edited);
  EXPECT_EQ(result.attempt.tier, FitTier::Zopfli);
}

TEST(FitTierTest, AStreamNoZlibSettingMakesIsKeptAsItIsForUnchangedData) {
  const Bytes data = SampleText(30000, 13);
  const Bytes slot = ZopfliReference(data, 15);
  const FitResult result = FitStream(slot, data);
  ASSERT_TRUE(result.fitted);
  EXPECT_EQ(result.stream, slot);
  EXPECT_EQ(result.attempt.tier, FitTier::Unchanged);
}

// The command line names each tier so.
TEST(FitTierTest, DescribesEachTier) {
  const auto describe = [](const FitAttempt& attempt) {
    return cli::AttemptText(attempt, Language::English);
  };
  EXPECT_EQ(describe({FitTier::OwnSettings, {9, 8, 15, Z_FILTERED}, 0}),
            "its own settings 9/8/15/filtered");
  EXPECT_EQ(describe({FitTier::Zlib, {6, 9, 15, Z_DEFAULT_STRATEGY}, 0}), "zlib 6/9/15/default");
  EXPECT_EQ(describe({FitTier::Zopfli, {}, 15}), "zopfli (15 iterations)");
  EXPECT_EQ(describe({FitTier::Unchanged, {}, 0}), "the stream as it is");
}

}  // namespace
}  // namespace vellox
