#include "core/scan/stream_scanner.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "core/codec/stream_writers.h"
#include "models/bit_writer.h"
#include "models/crafted_inputs.h"
#include "models/reference_scanner.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::ExpectedStream;

class StreamRecorder final : public FoundStreamVisitor {
 public:
  bool Visit(const FoundStream& stream, InputBlock block) override {
    found.push_back({stream.offset, stream.compressedLength, stream.decompressedLength,
                     stream.levelHint, stream.windowSize, stream.damage,
                     stream.zlibMessage != nullptr ? stream.zlibMessage : ""});
    blocks.push_back(block);
    return found.size() < stopAfter;
  }
  std::vector<ExpectedStream> found;
  std::vector<InputBlock> blocks;
  std::size_t stopAfter = SIZE_MAX;
};

std::vector<ExpectedStream> ScanBytes(const Bytes& bytes, const ScanOptions& options = {}) {
  StreamRecorder recorder;
  EXPECT_EQ(
      ScanBlock({bytes.data(), static_cast<std::uint32_t>(bytes.size())}, options, recorder).status,
      ScanStatus::Completed);
  return recorder.found;
}

using Layout = testing::StreamLayout;
using LayoutStream = ExpectedStream Layout::*;

struct ListingCase {
  const char* name;
  ScanOptions options;
  std::vector<LayoutStream> expected;
};

class LayoutListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(LayoutListingTest, ListsExactlyTheStreamsThatQualify) {
  std::vector<ExpectedStream> expected;
  for (const LayoutStream stream : GetParam().expected)
    expected.push_back(testing::TheStreamLayout().*stream);
  EXPECT_EQ(ScanBytes(testing::TheStreamLayout().file, GetParam().options), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, LayoutListingTest,
    ::testing::Values(
        ListingCase{
            "Default", {}, {&Layout::first, &Layout::second, &Layout::third, &Layout::hundred}},
        ListingCase{
            "EmptyStreamWithMinSizeZero",
            {0, false},
            {&Layout::first, &Layout::second, &Layout::third, &Layout::empty, &Layout::hundred}},
        ListingCase{"MinSizeEqualToALength",
                    {100, false},
                    {&Layout::first, &Layout::second, &Layout::third, &Layout::hundred}},
        ListingCase{"MinSizeOneAboveALength",
                    {101, false},
                    {&Layout::first, &Layout::second, &Layout::third}},
        ListingCase{"Damaged",
                    {1, true},
                    {&Layout::first, &Layout::second, &Layout::third, &Layout::badTrailer,
                     &Layout::hundred, &Layout::truncated}},
        ListingCase{"DamagedWithMinSizeZero",
                    {0, true},
                    {&Layout::first, &Layout::second, &Layout::third, &Layout::empty,
                     &Layout::badTrailer, &Layout::hundred, &Layout::truncated}},
        ListingCase{"DamagedWithMinSize",
                    {3000, true},
                    {&Layout::first, &Layout::second, &Layout::third, &Layout::badTrailer,
                     &Layout::truncated}},
        ListingCase{"DamagedWithMinSizeAboveTheDamagedOnes", {20001, true}, {&Layout::first}}),
    [](const ::testing::TestParamInfo<ListingCase>& param) {
      return std::string(param.param.name);
    });

TEST(StreamScannerTest, LayoutHoldsTheStreamsWhereItSays) {
  const Layout& layout = testing::TheStreamLayout();
  // The reference: zlib's one-shot inflater finds each payload at its offset.
  for (const auto& [stream, data] :
       {std::pair{layout.first, layout.firstData}, std::pair{layout.second, layout.secondData},
        std::pair{layout.third, layout.thirdData}, std::pair{layout.hundred, layout.hundredData}}) {
    Bytes back(data.size());
    uLongf length = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &length, layout.file.data() + stream.offset,
                         static_cast<uLong>(stream.compressed)),
              Z_OK);
    EXPECT_EQ(back, data);
  }
  EXPECT_EQ(layout.first.offset % 2, 1u);
  EXPECT_EQ(layout.second.offset, layout.first.offset + layout.first.compressed);
  EXPECT_EQ(layout.third.offset, layout.second.offset + layout.second.compressed);
  EXPECT_EQ(layout.truncated.offset + layout.truncated.compressed, layout.file.size());
  // What makes the exact listings hold: nothing in these two may start a stream, but for
  // the gzip member's own header.
  EXPECT_FALSE(
      testing::HoldsCandidateHeader(Bytes(layout.gzipMember.begin() + 1, layout.gzipMember.end())));
  EXPECT_FALSE(testing::HoldsCandidateHeader(layout.needsDictionary));
}

TEST(StreamScannerTest, RandomBytesHoldNoStream) {
  const Bytes random = testing::RandomData(1 << 20, 3);
  EXPECT_TRUE(ScanBytes(random, {0, false}).empty());
}

TEST(StreamScannerTest, StreamInsideRandomBytesIsFoundAlone) {
  const Bytes data = testing::MixedData(70000, 9);
  const Bytes stream = testing::ZlibCompress(data);
  const Bytes file =
      testing::Concat({testing::RandomData(0x5A5A5, 4), stream, testing::RandomData(300000, 5)});
  const ExpectedStream expected{0x5A5A5, static_cast<std::uint32_t>(stream.size()), data.size(), 2,
                                32768};
  EXPECT_EQ(ScanBytes(file), std::vector<ExpectedStream>{expected});
  // Random bytes decode a little by chance; with --damaged those show, the stream stays whole.
  const std::vector<ExpectedStream> withDamaged = ScanBytes(file, {1, true});
  EXPECT_EQ(std::count(withDamaged.begin(), withDamaged.end(), expected), 1);
  for (const ExpectedStream& found : withDamaged) {
    if (found == expected) continue;
    EXPECT_NE(found.damage, StreamDamage::None) << found;
    EXPECT_GE(found.decompressed, 1u) << found;
  }
}

// The filter reads eight positions at a time and the last few one by one: a stream is
// found whatever its offset's alignment, also when it ends the block.
TEST(StreamScannerTest, StreamIsFoundAtEveryAlignment) {
  const Bytes data = testing::MixedData(500, 8);
  const Bytes stream = testing::ZlibCompress(data);
  for (std::uint32_t offset = 0; offset < 18; ++offset) {
    const Bytes filler = testing::HeaderFreeFiller(offset, offset);
    EXPECT_EQ(ScanBytes(testing::Concat({filler, stream, testing::HeaderFreeFiller(20, 1)})),
              (std::vector<ExpectedStream>{
                  {offset, static_cast<std::uint32_t>(stream.size()), data.size(), 2, 32768}}))
        << offset;
    EXPECT_EQ(ScanBytes(testing::Concat({filler, testing::EmptyStream()}), {0, false}),
              (std::vector<ExpectedStream>{{offset, 8, 0, 2, 32768}}))
        << offset;
  }
}

// Runs of zeros are passed 4096 bytes at a time: a stream is found right after one of any
// length and alignment, with zeros before and after it, also when it ends the block, and
// when a piece's end falls in the zeros.
TEST(StreamScannerTest, StreamAfterARunOfZerosIsFoundWhateverItsLength) {
  const Bytes data = testing::MixedData(500, 9);
  const Bytes stream = testing::ZlibCompress(data);
  for (const std::size_t zeros : {4095u, 4096u, 4097u, 4103u, 8191u, 8192u, 8200u, 12289u}) {
    const Bytes before =
        testing::Concat({testing::HeaderFreeFiller(zeros % 7, 2), Bytes(zeros, 0)});
    const ExpectedStream found{before.size(), stream.size(), data.size(), 2, 32768};
    EXPECT_EQ(ScanBytes(testing::Concat({before, stream, Bytes(zeros, 0)})),
              std::vector<ExpectedStream>{found})
        << zeros;
    EXPECT_EQ(ScanBytes(testing::Concat({before, stream})), std::vector<ExpectedStream>{found})
        << zeros;
    const ScanOptions pieces{.jobs = 3, .pieceSize = 1000};
    EXPECT_EQ(ScanBytes(testing::Concat({before, stream, Bytes(zeros, 0)}), pieces),
              std::vector<ExpectedStream>{found})
        << zeros << " in pieces";
  }
}

TEST(StreamScannerTest, StreamInsideAStreamIsNotTriedAgain) {
  const Bytes innerData = testing::MixedData(4000, 6);
  const Bytes inner = testing::ZlibCompress(innerData);
  const Bytes outerData = testing::Concat({testing::HeaderFreeFiller(99, 7), inner});
  const Bytes outer = testing::ZlibCompress(outerData, 0);
  EXPECT_EQ(ScanBytes(outer),
            (std::vector<ExpectedStream>{
                {0, static_cast<std::uint32_t>(outer.size()), outerData.size(), 0, 32768}}));
}

// A damaged stream is not skipped over: a complete stream inside it is still found, while
// the chance decodes inside it are not listed.
TEST(StreamScannerTest, CompleteStreamInsideADamagedOneIsFound) {
  const Bytes innerData = testing::MixedData(4000, 6);
  const Bytes inner = testing::ZlibCompress(innerData);
  const std::uint32_t innerStart = 2 + 5 + 99;  // zlib header, stored block header, filler
  const Bytes outerData = testing::Concat({testing::HeaderFreeFiller(99, 7), inner});
  Bytes outer = testing::ZlibCompress(outerData, 0);
  outer.back() ^= 0x01;
  const ExpectedStream innerFound{innerStart, static_cast<std::uint32_t>(inner.size()),
                                  innerData.size(), 2, 32768};
  EXPECT_EQ(ScanBytes(outer), std::vector<ExpectedStream>{innerFound});
  EXPECT_EQ(
      ScanBytes(outer, {1, true}),
      (std::vector<ExpectedStream>{{0, static_cast<std::uint32_t>(outer.size()), outerData.size(),
                                    0, 32768, StreamDamage::ZlibMessage, "incorrect data check"},
                                   innerFound}));
}

TEST(StreamScannerTest, HeadersThatAreNeverTried) {
  // Each is the start of an otherwise good stream; the header alone rules it out.
  const Bytes body = {0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  const unsigned char headers[][2] = {
      {0x88, 0x98},  // a window of 64 KiB
      {0x79, 0x9C},  // method 9
      {0x78, 0x9D},  // failing check bits
      {0x78, 0xBB},  // a preset dictionary
  };
  for (const auto& header : headers) {
    const Bytes file = testing::Concat({{header[0], header[1]}, body});
    EXPECT_TRUE(ScanBytes(file, {0, true}).empty()) << int{header[0]} << " " << int{header[1]};
  }
}

TEST(StreamScannerTest, StreamEndingAtTheLastByteAndTinyBlocks) {
  const Bytes emptyStream = testing::EmptyStream();
  EXPECT_EQ(ScanBytes(emptyStream, {0, false}), (std::vector<ExpectedStream>{{0, 8, 0, 2, 32768}}));
  for (std::size_t length = 0; length < emptyStream.size(); ++length) {
    const Bytes cut(emptyStream.begin(), emptyStream.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_TRUE(ScanBytes(cut, {0, true}).empty()) << length;
  }
}

using reference::Scanned;

Scanned ScanWithWork(const Bytes& bytes, const ScanOptions& options) {
  Scanned scanned = reference::ScanListing(bytes.data(), bytes.size(), options);
  EXPECT_EQ(scanned.result.status, ScanStatus::Completed);
  return scanned;
}

ScanOptions RawOptions(std::uint64_t rawMinSize = kDefaultRawMinSize, bool damaged = false) {
  ScanOptions options;
  options.damaged = damaged;
  options.raw = true;
  options.rawMinSize = rawMinSize;
  return options;
}

// Lines of text, which deflate codes in Huffman blocks only: no stored block.
Bytes Text(std::size_t size, unsigned seed) {
  static constexpr const char* kWords[] = {"stream", "offset", "block", "window", "header"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += std::string(kWords[random() % std::size(kWords)]) + " " +
            std::to_string(random() % 10000) + (random() % 4 == 0 ? "\n" : " ");
  }
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// The lines of a listing that are complete streams.
std::size_t CompleteLines(const std::vector<reference::Listed>& listing) {
  return static_cast<std::size_t>(std::count_if(
      listing.begin(), listing.end(),
      [](const reference::Listed& line) { return line.damage == StreamDamage::None; }));
}

reference::Listed RawLine(std::size_t offset, const Bytes& stream, std::size_t decompressed) {
  return {offset, stream.size(),      decompressed,          0,
          0,      StreamDamage::None, StreamFormat::Deflate, offset};
}

struct CraftedCase {
  const char* name;
  crafted::Bytes (*make)(std::size_t);
  std::size_t size;  // small enough for the reference scanner
  // With raw deflate, where the reference inflates from every byte.
  std::size_t rawSize;
  // The first line that `--damaged` lists: what ends the first candidate, and zlib's
  // message; none for an input made against raw candidates only.
  struct FirstDamage {
    StreamDamage damage;
    const char* zlibMessage = "";
  };
  std::optional<FirstDamage> firstDamage;
};

const CraftedCase kCraftedCases[] = {
    {"RepeatedStoredHeaders",
     crafted::RepeatedStoredHeaders,
     135000,
     30000,
     {{StreamDamage::ZlibMessage, "incorrect data check"}}},
    {"EmptyFixedBlocks", crafted::EmptyFixedBlocks, 60000, 30000, {{StreamDamage::CutShort}}},
    {"NestedStoredBadChecksum",
     crafted::NestedStoredBadChecksum,
     140000,
     70000,
     {{StreamDamage::ZlibMessage, "incorrect data check"}}},
    {"HeaderRunsBeforeStreams",
     crafted::HeaderRunsBeforeStreams,
     100000,
     40000,
     {{StreamDamage::None}}},
    {"BackReferenceChain",
     crafted::BackReferenceChain,
     40000,
     20000,
     {{StreamDamage::ZlibMessage, "incorrect data check"}}},
    {"HuffmanBlocksToTheEnd", crafted::HuffmanBlocksToTheEnd, 40000, 30000, std::nullopt},
    {"GzipHeadersSharingData",
     crafted::GzipHeadersSharingData,
     40000,
     30000,
     {{StreamDamage::CrcMismatch}}},
};

class CraftedListingTest : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedListingTest, ListsWhatTheReferenceScannerLists) {
  const Bytes bytes = GetParam().make(GetParam().size);
  for (const ScanOptions& options : {ScanOptions{}, ScanOptions{0, true}}) {
    const std::vector<reference::Listed> expected =
        reference::Scan(bytes.data(), bytes.size(), options);
    EXPECT_EQ(ScanWithWork(bytes, options).listing, expected) << options.damaged;
    if (options.damaged && GetParam().firstDamage) {
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(expected[0].damage, GetParam().firstDamage->damage);
      EXPECT_EQ(expected[0].zlibMessage, GetParam().firstDamage->zlibMessage);
    }
  }
}

// Every byte is a raw candidate; low minimums let the chance streams of these inputs show.
TEST_P(CraftedListingTest, ListsWhatTheReferenceScannerListsWithRawDeflate) {
  const Bytes bytes = GetParam().make(GetParam().rawSize);
  for (const ScanOptions& options :
       {RawOptions(), RawOptions(1), RawOptions(64, true), RawOptions(0, true)}) {
    EXPECT_EQ(ScanWithWork(bytes, options).listing,
              reference::Scan(bytes.data(), bytes.size(), options))
        << options.rawMinSize << " " << options.damaged;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CraftedListingTest, ::testing::ValuesIn(kCraftedCases),
                         [](const ::testing::TestParamInfo<CraftedCase>& param) {
                           return std::string(param.param.name);
                         });

// Scanning every candidate to its end would decode about size / 14 bytes for each byte
// of these (with raw deflate, about size / 7); sharing the decoding keeps it to a few units
// of work per byte, and to a bound that does not grow with the size.
TEST(StreamScannerTest, CraftedInputsCostWorkInProportionToTheirSize) {
  constexpr std::size_t kSize = std::size_t{2} << 20;
  constexpr std::uint64_t kWorkPerByte = 16;
  for (const CraftedCase& craftedCase : kCraftedCases) {
    if (std::string_view(craftedCase.name) == "BackReferenceChain") continue;
    const Bytes bytes = craftedCase.make(kSize);
    for (const ScanOptions& options : {ScanOptions{}, ScanOptions{0, true}, RawOptions(0, true)}) {
      const Scanned scanned = ScanWithWork(bytes, options);
      EXPECT_LE(scanned.result.work.judged, kWorkPerByte * kSize)
          << craftedCase.name << " raw " << options.raw;
      EXPECT_LE(scanned.result.work.compared, kWorkPerByte * kSize)
          << craftedCase.name << " raw " << options.raw;
      // zlib runs only for the damaged streams listed, and for the CRC-32 of the one
      // deflate stream whose sizes agree, which the gzip headers share.
      const auto damaged = std::count_if(
          scanned.listing.begin(), scanned.listing.end(),
          [](const reference::Listed& line) { return line.damage != StreamDamage::None; });
      EXPECT_LE(scanned.result.work.inflateCalls, static_cast<std::uint64_t>(damaged))
          << craftedCase.name;
      EXPECT_LE(scanned.result.work.crcPasses, 1u) << craftedCase.name;
    }
  }
}

// A zlib header and the header of a stored block of `length` bytes, final or not.
Bytes StoredStreamHead(std::size_t length, bool final = true) {
  const auto count = static_cast<unsigned>(length);
  return {0x78,
          0x01,
          static_cast<unsigned char>(final ? 1 : 0),
          static_cast<unsigned char>(count & 0xFF),
          static_cast<unsigned char>(count >> 8),
          static_cast<unsigned char>(~count & 0xFF),
          static_cast<unsigned char>((~count >> 8) & 0xFF)};
}

// Repeated, each block ends at a unit's header, where decoding fails.
Bytes StoredHeaderUnit(std::size_t length) { return StoredStreamHead(length, false); }

// A candidate whose bytes repeat those of the one before is decided as that one was, and a
// run of them is passed a unit at a time. Units repeated, whose candidates fail a short or
// a long way on, end with a wrong checksum or are complete, with a few copies changed
// where it makes them complete (the last byte of a checksum, the last byte read before a
// later block fails) or with a zlib stream written over them: the changed ones are listed,
// and all is listed as the reference scanner lists it, in pieces too.
TEST(StreamScannerTest, RepeatingCandidatesAreListedAsTheReferenceListsThem) {
  const Bytes planted = testing::Deflated(Text(40, 9), 6, 15);
  const struct {
    const char* name;
    Bytes unit;
    Bytes change;  // written over a copy, from its byte `changeAt`
    std::size_t changeAt;
  } units[] = {
      {"StoredBlockOfNothing", StoredHeaderUnit(0), planted, 1},
      {"StoredBlockOfAUnit", StoredHeaderUnit(7), planted, 5},
      {"StoredBlockOfManyUnits", StoredHeaderUnit(2100), planted, 3},
      // "abc", whose Adler-32 is 024D0127.
      {"FinalStoredBlockWithAWrongChecksum",
       {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x26},
       {0x27},
       13},
      {"SecondBlockWithAWrongComplement",
       {0x78, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c', 0x02,
        0x4D, 0x01, 0x27},
       {0xFF},
       11},
      {"CompleteStream", testing::Deflated(Text(20, 3), 6, 15), planted, 0},
  };
  constexpr std::size_t kSize = 24000;
  for (const auto& [name, unit, change, changeAt] : units) {
    // The copies a change spans, and the last copy a change fits in.
    const std::size_t spanned = (changeAt + change.size() - 1) / unit.size() + 1;
    const std::size_t last = kSize / unit.size() - spanned;
    const std::vector<std::vector<std::size_t>> changes = {
        {}, {3}, {last / 2}, {last / 2, last / 2 + spanned}, {last}};
    for (const std::vector<std::size_t>& changed : changes) {
      Bytes file(kSize);
      for (std::size_t i = 0; i < kSize; ++i) file[i] = unit[i % unit.size()];
      for (const std::size_t copy : changed) {
        std::copy(change.begin(), change.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(copy * unit.size() + changeAt));
      }
      const ScanOptions pieces{.jobs = 3, .pieceSize = 5000};
      for (const ScanOptions& options : {ScanOptions{}, ScanOptions{1, true}, pieces}) {
        const std::vector<reference::Listed> expected =
            reference::Scan(file.data(), file.size(), options);
        EXPECT_EQ(ScanWithWork(file, options).listing, expected)
            << name << ", copy " << (changed.size() > 0 ? *changed.begin() : 0)
            << " changed, damaged " << options.damaged << ", pieces " << options.pieceSize;
        if (std::string_view(name) != "CompleteStream") {
          EXPECT_EQ(CompleteLines(expected), changed.size()) << name;
        }
      }
    }
  }
}

// Units of empty fixed blocks whose streams run on to the end of the input, which ends them
// with a final block and the Adler-32 of the one that starts at unit `completeFrom`. Each
// candidate repeats the one before it up to the last bytes; only that one is complete.
TEST(StreamScannerTest, CandidatesRepeatedToTheEndAreJudgedWhereTheEndDiffers) {
  constexpr std::size_t kUnits = 700;
  const Bytes unit = crafted::EmptyFixedBlocks(17);
  for (const std::size_t completeFrom :
       {std::size_t{0}, std::size_t{1}, kUnits / 2, kUnits - 2, kUnits - 1}) {
    Bytes file;
    for (std::size_t i = 0; i < kUnits; ++i) file.insert(file.end(), unit.begin(), unit.end());
    // The last unit's stored block holds two bytes as every other does; then a final empty
    // fixed block.
    file.insert(file.end(), {0x78, 0x01, 0x03, 0x00});
    Bytes data;
    for (std::size_t i = completeFrom; i < kUnits; ++i) data.insert(data.end(), {0x78, 0x01});
    testing::AppendAdler32(file, data);
    const ScanOptions pieces{.jobs = 3, .pieceSize = 3000};
    for (const ScanOptions& options : {ScanOptions{}, ScanOptions{1, true}, pieces}) {
      const std::vector<reference::Listed> expected =
          reference::Scan(file.data(), file.size(), options);
      EXPECT_EQ(ScanWithWork(file, options).listing, expected)
          << "complete from unit " << completeFrom << ", damaged " << options.damaged;
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(expected.back().offset, completeFrom * unit.size());
      EXPECT_EQ(expected.back().damage, StreamDamage::None);
    }
  }
}

// In a stored block full of zlib headers, each of whose stored block reaches its end, every
// candidate takes the same rest, and the scanner judges them a batch at a time. What stands
// among them is listed as the reference lists it: the one candidate whose checksum the
// trailer holds; a gzip member whose header reads as such a stored block (CM 8 as the block
// type, FLG and MTIME as LEN and NLEN); a zlib stream after gaps of 0 to 20 bytes.
TEST(StreamScannerTest, CandidatesTakingTheSameRestAreListedAsTheReferenceListsThem) {
  constexpr std::size_t kSize = 9000;
  constexpr std::size_t kBlock = 2000;
  const Bytes made = crafted::NestedStored(kSize, kBlock);
  // The second block's bytes, after the zlib header and two stored-block headers.
  constexpr std::size_t kSecondBlock = 2 + 5 + kBlock + 5;
  constexpr std::size_t kSecondBlockEnd = kSecondBlock + kBlock;
  const auto trailerOf = [&](std::size_t candidate) {
    Bytes file = made;
    const Bytes data = testing::InflateReference(
                           Bytes(made.begin() + static_cast<std::ptrdiff_t>(candidate), made.end()))
                           .data;
    Bytes trailer;
    testing::AppendAdler32(trailer, data);
    std::copy(trailer.begin(), trailer.end(), file.end() - 4);
    return file;
  };
  const auto planted = [&](std::size_t at, const Bytes& bytes) {
    Bytes file = made;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
  };
  // LEN 3 × 256 from the byte after NLEN reaches the block's end.
  constexpr std::size_t kGzipAt = kSecondBlockEnd - 7 - 3 * 256;
  Bytes gzip = testing::GzipMember(Text(60, 4));
  gzip[4] = 3;
  gzip[5] = 0xFF;
  gzip[6] = static_cast<unsigned char>(~3);
  struct Case {
    std::string name;
    Bytes file;
    std::size_t completeAt;  // a complete stream that must be listed there
  };
  std::vector<Case> cases = {
      {"ChecksumOfACandidate", trailerOf(kSecondBlock + 7 * 100), kSecondBlock + 7 * 100},
      {"GzipMemberReadAsAStoredBlock", planted(kGzipAt, gzip), kGzipAt},
  };
  // After a gap of bytes holding no header, from a unit's start on.
  const Bytes stream = testing::Deflated(Text(50, 5), 6, 15);
  constexpr std::size_t kUnitStart = kSecondBlock + 7 * 50;
  for (std::size_t gap = 0; gap <= 20; ++gap) {
    cases.push_back(
        {"ZlibStreamAfterAGapOf" + std::to_string(gap),
         planted(kUnitStart, testing::Concat({testing::HeaderFreeFiller(gap, 6), stream})),
         kUnitStart + gap});
  }
  const ScanOptions pieces{.jobs = 3, .pieceSize = 1500};
  for (const Case& each : cases) {
    for (const ScanOptions& options : {ScanOptions{}, ScanOptions{1, true}, pieces}) {
      const std::vector<reference::Listed> expected =
          reference::Scan(each.file.data(), each.file.size(), options);
      EXPECT_EQ(ScanWithWork(each.file, options).listing, expected)
          << each.name << ", damaged " << options.damaged << ", pieces " << options.pieceSize;
      EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const reference::Listed& line) {
        return line.offset == each.completeAt && line.damage == StreamDamage::None;
      })) << each.name;
    }
  }
}

// The finder passes over zlib headers that DecideZlib refuses for their first block, a run of
// them a stride at a time. Whatever follows such a run, at every alignment, across the ends
// of pieces and at the end of the input, is listed as the reference scanner lists it.
TEST(StreamScannerTest, RunsOfRefusedHeadersHideNothingAfterThem) {
  struct Unit {
    const char* name;
    Bytes bytes;  // repeated, each zlib header in it refused
  };
  const Unit units[] = {
      {"StoredWithoutComplement", {0x78, 0x9C}},
      {"ReservedBlock", {0x78, 0x9C, 0x07}},
      {"TooManyDynamicCodes", {0x78, 0x9C, 0xF4}},
      {"EachKindInTurn", {0x78, 0xDA, 0x78, 0x9C, 0x07, 0x78, 0x01, 0xF4}},
  };
  const Bytes data = testing::MixedData(300, 41);
  const Bytes followers[] = {testing::ZlibCompress(data),
                             testing::GzipMember(data, {.name = "after a run"}),
                             testing::ZipEntry(data), testing::EmptyStream(), Bytes{}};
  std::vector<ScanOptions> optionSets = {ScanOptions{}, ScanOptions{0, true}};
  for (const std::uint32_t piece : {97u, 256u, 1000u})
    optionSets.push_back({.minSize = 0, .damaged = true, .jobs = 3, .pieceSize = piece});
  for (const Unit& unit : units) {
    Bytes run;
    while (run.size() < 240) run.insert(run.end(), unit.bytes.begin(), unit.bytes.end());
    for (const Bytes& follower : followers) {
      for (std::size_t filler = 1; filler <= 8; ++filler) {
        const Bytes before = testing::Concat({testing::HeaderFreeFiller(filler, 5), run});
        // The follower between two runs, and last in the input.
        for (const Bytes& file :
             {testing::Concat({before, follower, run}), testing::Concat({before, follower})}) {
          for (const ScanOptions& options : optionSets) {
            const std::vector<reference::Listed> expected =
                reference::Scan(file.data(), file.size(), options);
            EXPECT_EQ(ScanWithWork(file, options).listing, expected)
                << unit.name << ", follower of " << follower.size() << " bytes after " << filler
                << ", " << file.size() << " bytes in pieces of " << options.pieceSize;
            if (!follower.empty() && options.minSize == 0) {
              EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto& line) {
                return line.offset == before.size() && line.damage == StreamDamage::None;
              })) << unit.name;
            }
          }
        }
      }
    }
  }
}

// A zlib stream of one final stored block, its Adler-32 right or not.
Bytes StoredStream(const Bytes& data, bool rightChecksum) {
  const auto adler = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data.data(),
                                                        static_cast<uInt>(data.size()))) ^
                     (rightChecksum ? 0u : 1u);
  const Bytes trailer = {static_cast<unsigned char>(adler >> 24),
                         static_cast<unsigned char>(adler >> 16),
                         static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
  return testing::Concat({StoredStreamHead(data.size()), data, trailer});
}

// Stored blocks are summed by moving the ends of ranges summed before; streams nested
// inside each other make the ranges overlap, and the innermost stream is listed only if
// its checksum comes out right.
TEST(StreamScannerTest, StoredStreamsInsideEachOtherAreSummedRight) {
  for (const std::size_t size : {std::size_t{1000}, std::size_t{40000}, std::size_t{65000}}) {
    const Bytes innermost = StoredStream(testing::HeaderFreeFiller(size - 200, 1), true);
    const Bytes middle = StoredStream(testing::Concat({testing::HeaderFreeFiller(37, 2), innermost,
                                                       testing::HeaderFreeFiller(61, 3)}),
                                      false);
    const Bytes outer =
        StoredStream(testing::Concat({testing::HeaderFreeFiller(29, 4), middle}), false);
    const Bytes file = testing::Concat({outer, StoredStream(innermost, true), innermost});
    for (const ScanOptions& options : {ScanOptions{}, ScanOptions{1, true}}) {
      const std::vector<reference::Listed> expected =
          reference::Scan(file.data(), file.size(), options);
      EXPECT_EQ(ScanWithWork(file, options).listing, expected) << size;
      EXPECT_EQ(CompleteLines(expected), 3u) << size;
    }
  }
}

// A zlib stream of fixed blocks: six literals, `emptyBlocks` empty blocks as repeated
// flushes write them, the last one final when `runIsLast`, else then a copy of the last
// three literals from before the run in the final block; its Adler-32 right.
Bytes EmptyBlocksBetweenLiterals(unsigned emptyBlocks, bool runIsLast) {
  constexpr unsigned kFirstLiteralCode = 0x30;  // literals 0 to 143: 8 bits from 00110000
  const Bytes literals = {'v', 'e', 'l', 'l', 'o', 'x'};
  Bytes stream = {0x78, 0x01};
  testing::BitWriter bits(stream);
  bits.Field(0, 1);
  bits.Field(1, 2);
  for (const unsigned char literal : literals) bits.Code(kFirstLiteralCode + literal, 8);
  bits.Code(0, 7);
  for (unsigned block = 1; block <= emptyBlocks; ++block) {
    bits.Field(runIsLast && block == emptyBlocks ? 1 : 0, 1);
    bits.Field(1, 2);
    bits.Code(0, 7);
  }
  Bytes data = literals;
  if (!runIsLast) {
    bits.Field(1, 1);
    bits.Field(1, 2);
    bits.Code(1, 7);  // length 3
    bits.Code(2, 5);  // distance 3
    bits.Code(0, 7);
    data.insert(data.end(), literals.end() - 3, literals.end());
  }
  bits.ToByte();
  testing::AppendAdler32(stream, data);
  return stream;
}

// The judge passes runs of empty fixed blocks in one go, five to a load of the input: runs
// of every length around that, ending the stream or not, are listed as zlib ends them,
// whole and cut short at every byte, and from every byte with raw deflate.
TEST(StreamScannerTest, RunsOfEmptyFixedBlocksEndWhereZlibEndsThem) {
  for (const unsigned emptyBlocks : {1u, 2u, 4u, 5u, 6u, 9u, 10u, 11u, 17u}) {
    for (const bool runIsLast : {false, true}) {
      const Bytes stream = EmptyBlocksBetweenLiterals(emptyBlocks, runIsLast);
      const Bytes file =
          testing::Concat({testing::HeaderFreeFiller(23, 5), stream, stream, stream});
      const std::vector<reference::Listed> whole = reference::Scan(file.data(), file.size(), {});
      ASSERT_EQ(whole.size(), 3u) << emptyBlocks << " " << runIsLast;
      EXPECT_EQ(whole[0].decompressed, runIsLast ? 6u : 9u);
      for (const ScanOptions& options :
           {ScanOptions{}, ScanOptions{0, true}, RawOptions(1), RawOptions(0, true)}) {
        EXPECT_EQ(ScanWithWork(file, options).listing,
                  reference::Scan(file.data(), file.size(), options))
            << emptyBlocks << " " << runIsLast << " " << options.raw;
      }
      for (std::size_t length = 0; length < stream.size(); ++length) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(ScanWithWork(cut, {0, true}).listing,
                  reference::Scan(cut.data(), cut.size(), {0, true}))
            << emptyBlocks << " " << runIsLast << " " << length;
      }
    }
  }
}

// A stored block, not final, of `bytes`, which `data` gets.
void StoredBlock(testing::BitWriter& bits, const Bytes& bytes, Bytes& data) {
  testing::StoredBlock(bits, bytes);
  data.insert(data.end(), bytes.begin(), bytes.end());
}

// Runs of empty fixed blocks with a tiny stored block after each, as a flush after every
// few bytes stored writes them: the judge passes both in one loop, unless the stored
// block needs the history that waits behind the buffer, or the buffer to slide.
struct TinyStoredCase {
  const char* name;
  std::size_t historyBefore;          // bytes decoded first, from a fixed block
  std::size_t storedBefore;           // then a stored block of so many bytes, if any
  std::vector<unsigned> emptyBlocks;  // before each tiny stored block, in turn
  std::vector<unsigned> storedBytes;  // in each, in turn
  std::size_t units;                  // runs, each with its tiny stored block
  bool headers;  // each tiny stored block ends in a zlib header, else in letters only
  bool small;    // small enough to be cut at every byte and scanned from every byte
};

// The zlib stream of a case: its history first, then the runs and tiny stored blocks (each
// ending in a zlib header, from which a candidate decodes the runs after it, or in letters),
// then a final block of copies from near and far back; its Adler-32 right. `data` gets what
// it inflates to.
Bytes TinyStoredBlocksStream(const TinyStoredCase& tiny, Bytes& data) {
  constexpr unsigned kMaxCopy = 258;
  Bytes tail = {'s', 't', 'o', 'r', 'e', 'd', 'v', 'e', 'l', 'l', 'o', 'x', 0x78, 0x01};
  if (!tiny.headers) tail.end()[-2] = 'y';
  Bytes stream = {0x78, 0x01};
  testing::BitWriter bits(stream);
  if (tiny.historyBefore > 0) {
    bits.Field(0, 1);
    bits.Field(1, 2);
    testing::FixedLiteral(bits, 'h');
    data.push_back('h');
    while (data.size() < tiny.historyBefore) {
      const std::size_t left = tiny.historyBefore - data.size();
      if (left < 3) {
        testing::FixedLiteral(bits, 'h');
        data.push_back('h');
        continue;
      }
      const auto length = static_cast<unsigned>(std::min<std::size_t>(left, kMaxCopy));
      testing::FixedCopy(bits, length, 1);
      data.insert(data.end(), length, 'h');
    }
    bits.Code(0, 7);
  }
  if (tiny.storedBefore > 0)
    StoredBlock(bits, testing::HeaderFreeFiller(tiny.storedBefore, 7), data);
  for (std::size_t unit = 0; unit < tiny.units; ++unit) {
    for (unsigned block = 0; block < tiny.emptyBlocks[unit % tiny.emptyBlocks.size()]; ++block) {
      bits.Field(0, 1);
      bits.Field(1, 2);
      bits.Code(0, 7);
    }
    const unsigned count = tiny.storedBytes[unit % tiny.storedBytes.size()];
    StoredBlock(bits, Bytes(tail.end() - static_cast<std::ptrdiff_t>(count), tail.end()), data);
  }
  bits.Field(1, 1);
  bits.Field(1, 2);
  testing::FixedLiteral(bits, 'z');
  data.push_back('z');
  for (const unsigned distance : {4u, 9u, 17u, 40u, 100u, 200u, 300u, 400u, 32768u}) {
    if (distance > data.size()) continue;
    testing::FixedCopy(bits, 3, distance);
    for (int i = 0; i < 3; ++i) data.push_back(data[data.size() - distance]);
  }
  bits.Code(0, 7);
  bits.ToByte();
  testing::AppendAdler32(stream, data);
  return stream;
}

// Each case's stream, twice and then with a wrong checksum, is listed as zlib ends it,
// plainly and with raw deflate, and cut short at every byte.
TEST(StreamScannerTest, TinyStoredBlocksBetweenEmptyBlocksEndWhereZlibEndsThem) {
  const TinyStoredCase cases[] = {
      {"AfterLiterals", 6, 0, {1, 0, 4, 5, 8, 2}, {0, 1, 2, 3, 7, 8, 9, 14}, 24, true, true},
      {"LettersOnly", 6, 0, {1, 0, 4, 5, 8, 2}, {0, 1, 2, 3, 7, 8, 9, 14}, 24, false, true},
      {"WithNoHistoryYet", 0, 0, {1, 2, 0}, {2, 8, 5}, 24, true, true},
      {"BehindPendingStoredBytes", 6, 300, {1, 3}, {2, 8}, 24, true, true},
      {"FillingTheBufferExactly", 65533, 0, {1}, {2, 1, 8}, 64, true, false},
      {"OverfillingTheBuffer", 65529, 0, {2}, {7, 8}, 64, true, false},
  };
  for (const TinyStoredCase& tiny : cases) {
    SCOPED_TRACE(tiny.name);
    Bytes data;
    const Bytes stream = TinyStoredBlocksStream(tiny, data);
    // The third copy's checksum is wrong: raw candidates inside it are judged too.
    Bytes damaged = stream;
    damaged.back() ^= 1;
    const Bytes file = testing::Concat({testing::HeaderFreeFiller(23, 5), stream, stream, damaged});
    const std::vector<reference::Listed> whole = reference::Scan(file.data(), file.size(), {});
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole[0].offset, 23u);
    EXPECT_EQ(whole[0].decompressed, data.size());
    std::vector<ScanOptions> options = {ScanOptions{}, ScanOptions{0, true}};
    if (tiny.small) {
      options.insert(options.end(), {RawOptions(), RawOptions(1), RawOptions(64),
                                     RawOptions(64, true), RawOptions(0, true)});
    }
    for (const ScanOptions& option : options) {
      EXPECT_EQ(ScanWithWork(file, option).listing,
                reference::Scan(file.data(), file.size(), option))
          << option.raw << " " << option.damaged;
    }
    for (std::size_t length = 0; tiny.small && length < stream.size(); ++length) {
      const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(ScanWithWork(cut, {0, true}).listing,
                reference::Scan(cut.data(), cut.size(), {0, true}))
          << length;
    }
  }
}

// Groups of candidates one after another, each a final stored block whose data end
// where the group's ends are shuffled, so that from one candidate to the next the range
// summed loses bytes at its start and gains or loses some at its end, by less than a
// word, more, or far. Only the last of each group, which ends last, has a right
// checksum: the ranges before it are moved into its own, which must come out right.
Bytes GroupsOfShuffledEnds(std::size_t groups) {
  constexpr std::size_t kCandidates = 12;
  constexpr std::size_t kUnit = 7;   // a zlib header and a stored block's header
  constexpr std::size_t kGap = 300;  // more than a copied stored block, so that it is summed
  // Order of each end; the last candidate's is last.
  constexpr std::size_t kOrder[kCandidates] = {3, 1, 4, 0, 2, 6, 5, 8, 7, 9, 10, 11};
  constexpr std::size_t kSteps[] = {4, 5, 13, 70};  // apart, for the four bytes of each trailer
  Bytes file;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::size_t step = kSteps[group % std::size(kSteps)];
    const std::size_t first = file.size();
    const std::size_t ends = first + kCandidates * kUnit + kGap;
    const Bytes filler = testing::HeaderFreeFiller(kCandidates * kUnit + kGap + kCandidates * step,
                                                   static_cast<unsigned>(group));
    file.insert(file.end(), filler.begin(), filler.end());
    std::array<std::size_t, kCandidates> end{};
    for (std::size_t i = 0; i < kCandidates; ++i) {
      end[i] = ends + step * kOrder[i];
      const Bytes head = StoredStreamHead(end[i] - (first + kUnit * (i + 1)));
      std::copy(head.begin(), head.end(),
                file.begin() + static_cast<std::ptrdiff_t>(first + kUnit * i));
    }
    // Trailers from the first end on: each range holds the trailers that end before it.
    for (std::size_t rank = 0; rank < kCandidates; ++rank) {
      const auto i = static_cast<std::size_t>(
          std::find(std::begin(kOrder), std::end(kOrder), rank) - std::begin(kOrder));
      const std::size_t start = first + kUnit * (i + 1);
      const auto adler =
          static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), file.data() + start,
                                             static_cast<uInt>(end[i] - start))) ^
          (i + 1 == kCandidates ? 0u : 1u);
      for (std::size_t k = 0; k < 4; ++k)
        file[end[i] + k] = static_cast<unsigned char>(adler >> (24 - 8 * k));
    }
  }
  return file;
}

// Groups of candidates, each a short stored block, copied, up to a final stored block whose
// data reach an end shared by the group. The final blocks' headers lie their five bytes and
// a gap of 0 to 3 apart, in an order shuffled against the candidates', so that from one
// candidate to the next the range summed keeps its end and moves its start either way, by
// less than a word or more. Only the last of each group has a right checksum: the ranges
// before it are moved into its own. The last group's checksum ends the input.
Bytes GroupsOfSharedEnds(std::size_t groups) {
  constexpr std::size_t kCandidates = 12;
  constexpr std::size_t kUnit = 7;   // a zlib header and a stored block's header
  constexpr std::size_t kHead = 5;   // a stored block's header
  constexpr std::size_t kGap = 300;  // more than a copied stored block, so that it is summed
  // The rank of each candidate's final block header among the group's.
  constexpr std::size_t kOrder[kCandidates] = {3, 1, 4, 0, 2, 6, 5, 8, 7, 9, 11, 10};
  const auto storedHead = [](bool final, std::size_t length) {
    const auto count = static_cast<unsigned>(length);
    return Bytes{static_cast<unsigned char>(final ? 1 : 0), static_cast<unsigned char>(count),
                 static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(~count),
                 static_cast<unsigned char>(~count >> 8)};
  };
  Bytes file;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::size_t first = file.size();
    std::array<std::size_t, kCandidates> headAt{};  // by rank
    std::size_t at = first + kCandidates * kUnit;
    for (std::size_t rank = 0; rank < kCandidates; ++rank) {
      headAt[rank] = at;
      at += kHead + (rank + group) % 4;
    }
    const std::size_t end = at + kGap;
    const Bytes filler = testing::HeaderFreeFiller(end + 4 - first, static_cast<unsigned>(group));
    file.insert(file.end(), filler.begin(), filler.end());
    const auto place = [&](const Bytes& bytes, std::size_t offset) {
      std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    for (std::size_t i = 0; i < kCandidates; ++i) {
      const std::size_t unit = first + kUnit * i;
      const std::size_t last = headAt[kOrder[i]];
      place(testing::Concat({Bytes{0x78, 0x01}, storedHead(false, last - (unit + kUnit))}), unit);
      place(storedHead(true, end - (last + kHead)), last);
    }
    const std::size_t unit = first + kUnit * (kCandidates - 1);
    const std::size_t last = headAt[kOrder[kCandidates - 1]];
    const Bytes data =
        testing::Concat({Bytes(file.begin() + static_cast<std::ptrdiff_t>(unit + kUnit),
                               file.begin() + static_cast<std::ptrdiff_t>(last)),
                         Bytes(file.begin() + static_cast<std::ptrdiff_t>(last + kHead),
                               file.begin() + static_cast<std::ptrdiff_t>(end))});
    const auto adler = static_cast<std::uint32_t>(
        adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
    for (std::size_t k = 0; k < 4; ++k)
      file[end + k] = static_cast<unsigned char>(adler >> (24 - 8 * k));
  }
  return file;
}

// Ranges whose ends both move (GroupsOfShuffledEnds) and ranges that keep their end while
// their start moves (GroupsOfSharedEnds) are summed right: each group's last is listed.
TEST(StreamScannerTest, StoredRangesMovedAtEitherEndAreSummedRight) {
  const struct {
    const char* name;
    Bytes (*make)(std::size_t);
    std::size_t groups;
  } cases[] = {
      {"BothEndsMoved", GroupsOfShuffledEnds, 9},
      {"OneEndKept", GroupsOfSharedEnds, 8},
  };
  for (const auto& [name, make, groups] : cases) {
    const Bytes file = make(groups);
    for (const ScanOptions& options : {ScanOptions{}, ScanOptions{1, true}}) {
      const std::vector<reference::Listed> expected =
          reference::Scan(file.data(), file.size(), options);
      EXPECT_EQ(ScanWithWork(file, options).listing, expected) << name;
      EXPECT_EQ(CompleteLines(expected), groups) << name;
    }
  }
}

// Streams back to back, so that a split between pieces falls inside one wherever it is
// not exactly between two; some of them damaged, one stored stream holding another.
Bytes StreamsBackToBack() {
  Bytes file;
  const auto append = [&](const Bytes& part) { file.insert(file.end(), part.begin(), part.end()); };
  for (unsigned i = 0; i < 40; ++i) {
    Bytes stream =
        testing::ZlibCompress(testing::MixedData(500 + 97 * i, i), static_cast<int>(i % 10));
    if (i % 7 == 3) stream.back() ^= 1;
    append(stream);
  }
  const Bytes inner = testing::ZlibCompress(testing::MixedData(3000, 99));
  append(StoredStream(testing::Concat({testing::HeaderFreeFiller(50, 5), inner}), false));
  // A complete stored stream holding the start of a damaged one that runs 900 bytes past
  // its end, over damaged streams that a scan from the outer stream's end lists.
  const Bytes after = testing::Concat({testing::ZlibCompress(testing::MixedData(200, 7)),
                                       testing::ZlibCompress(testing::MixedData(300, 8))});
  const Bytes filler = testing::HeaderFreeFiller(300, 9);
  const Bytes outerData = testing::Concat(
      {testing::HeaderFreeFiller(700, 10), StoredStreamHead(filler.size() + 4 + 900), filler});
  append(StoredStream(outerData, true));
  // A complete stored stream C holding the start of another complete one, S, which ends
  // after C; in S's tail a small stream that a scan from C's end finds.
  const Bytes tail = testing::Concat({testing::HeaderFreeFiller(40, 12),
                                      testing::ZlibCompress(testing::MixedData(100, 13)),
                                      testing::HeaderFreeFiller(40, 14)});
  const Bytes mid = testing::HeaderFreeFiller(50, 15);
  const Bytes sHeader = StoredStreamHead(mid.size() + 4 + tail.size());
  const Bytes c =
      StoredStream(testing::Concat({testing::HeaderFreeFiller(700, 16), sHeader, mid}), true);
  const Bytes sData = testing::Concat({mid, Bytes(c.end() - 4, c.end()), tail});
  const Bytes sStream = StoredStream(sData, true);
  append(testing::Concat({c, tail, Bytes(sStream.end() - 4, sStream.end())}));
  Bytes damagedAfter = after;
  damagedAfter[damagedAfter.size() / 2] ^= 0x55;
  append(testing::Concat({damagedAfter, testing::HeaderFreeFiller(1000, 11)}));
  append(crafted::RepeatedStoredHeaders(5000));
  append(testing::RandomData(3000, 6));
  append(crafted::EmptyFixedBlocks(4000));
  // Raw deflate, one stream holding a zlib stream, for scans that look for it.
  append(testing::Deflated(Text(3000, 20), 1, -15));
  append(testing::Deflated(testing::Concat({Text(2500, 21), inner}), 9, -15));
  append(crafted::HuffmanBlocksToTheEnd(2000));
  return file;
}

TEST(StreamScannerTest, ListingIsTheSameForEveryNumberOfThreads) {
  const Bytes file = StreamsBackToBack();
  for (const auto& [damaged, raw] : {std::pair{false, false}, std::pair{true, false},
                                     std::pair{false, true}, std::pair{true, true}}) {
    ScanOptions options = RawOptions(64, damaged);
    options.raw = raw;
    options.minSize = 0;
    const std::vector<reference::Listed> expected =
        reference::Scan(file.data(), file.size(), options);
    for (const std::uint32_t piece : {777u, 1000u, 1237u, 2003u, 4099u}) {
      // Most splits fall inside a listed stream.
      std::size_t splits = 0;
      std::size_t splitsInside = 0;
      for (std::uint64_t split = piece; split < file.size(); split += piece, ++splits) {
        splitsInside += std::any_of(expected.begin(), expected.end(), [&](const auto& line) {
          return line.offset < split && split < line.offset + line.compressed;
        });
      }
      EXPECT_GE(2 * splitsInside, splits) << piece;
      for (const unsigned jobs : {1u, 2u, 3u, 8u}) {
        options.jobs = jobs;
        options.pieceSize = piece;
        EXPECT_EQ(ScanWithWork(file, options).listing, expected)
            << jobs << " threads, pieces of " << piece << ", damaged " << damaged << ", raw "
            << raw;
      }
    }
  }
}

// Raw streams of text made by zlib at several levels, between random bytes and beside a
// zlib stream: exactly they are listed, at their offsets, with their lengths.
TEST(StreamScannerTest, RawStreamsInRandomBytesAreListedExactly) {
  Bytes file = testing::RandomData(5000, 31);
  std::vector<reference::Listed> expected;
  const auto appendRaw = [&](const Bytes& data, unsigned level) {
    const Bytes stream = testing::Deflated(data, static_cast<int>(level), -15);
    expected.push_back(RawLine(file.size(), stream, data.size()));
    file = testing::Concat({file, stream, testing::RandomData(1000 + 300 * level, 40 + level)});
  };
  appendRaw(Text(2048, 1), 1);
  appendRaw(Text(5000, 2), 6);
  appendRaw(Text(9000, 3), 9);
  const Bytes zlibData = Text(3000, 4);
  const Bytes zlibStream = testing::ZlibCompress(zlibData);
  const reference::Listed zlibLine{
      file.size(), zlibStream.size(),  zlibData.size(),    2,
      32768,       StreamDamage::None, StreamFormat::Zlib, file.size() + 2};
  file = testing::Concat({file, zlibStream, testing::RandomData(700, 50)});
  expected.push_back(zlibLine);
  appendRaw(Text(20000, 5), 4);

  EXPECT_EQ(ScanWithWork(file, RawOptions()).listing, expected);
  EXPECT_EQ(reference::Scan(file.data(), file.size(), RawOptions()), expected);
  EXPECT_EQ(ScanWithWork(file, {}).listing, std::vector<reference::Listed>{zlibLine});

  // One that ends the file: nothing follows its final block.
  const Bytes last = testing::Deflated(Text(3000, 6), 9, -15);
  const Bytes endsWithIt = testing::Concat({testing::RandomData(3000, 51), last});
  const std::vector<reference::Listed> lastLine = {RawLine(3000, last, 3000)};
  EXPECT_EQ(ScanWithWork(endsWithIt, RawOptions()).listing, lastLine);
  EXPECT_EQ(reference::Scan(endsWithIt.data(), endsWithIt.size(), RawOptions()), lastLine);
}

// Where zlib's raw inflate from `offset` ends the final block, if it does.
std::optional<std::size_t> RawInflateEnd(const Bytes& file, std::size_t offset) {
  z_stream stream{};
  inflateInit2(&stream, -15);
  Bytes out(1 << 16);
  stream.next_in = const_cast<Bytef*>(file.data() + offset);
  stream.avail_in = static_cast<uInt>(file.size() - offset);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
  }
  const std::size_t end = offset + stream.total_in;
  inflateEnd(&stream);
  return status == Z_STREAM_END ? std::optional<std::size_t>(end) : std::nullopt;
}

// Random bytes before a fixed-Huffman zlib stream (level hint 0) can decode, raw, into step with
// its data and end where it ends; these seeds make such bytes. Listed, that chance stream would
// hide the zlib one.
TEST(StreamScannerTest, RawCandidateInStepWithAZlibStreamLeavesItListed) {
  for (const unsigned seed : {43u, 111u, 172u}) {
    const Bytes before = testing::RandomData(64, seed);
    const Bytes data = Text(3000, seed);
    const Bytes stream = testing::DeflatedWith(data, {6, 8, 15, Z_FIXED});
    const Bytes file = testing::Concat({before, stream, testing::RandomData(64, seed + 1000)});
    const std::size_t deflateEnd = before.size() + stream.size() - 4;
    bool inStep = false;
    for (std::size_t offset = 0; offset < before.size(); ++offset)
      inStep = inStep || RawInflateEnd(file, offset) == deflateEnd;
    ASSERT_TRUE(inStep) << "seed " << seed << " no longer makes bytes in step";

    const std::vector<reference::Listed> expected = {{before.size(), stream.size(), data.size(), 0,
                                                      32768, StreamDamage::None, StreamFormat::Zlib,
                                                      before.size() + 2}};
    EXPECT_EQ(ScanWithWork(file, RawOptions()).listing, expected) << "seed " << seed;
    EXPECT_EQ(reference::Scan(file.data(), file.size(), RawOptions()), expected) << "seed " << seed;
  }
}

// A raw stream of `storedSize` bytes in a stored block and then `huffmanSize` bytes of
// text in Huffman blocks.
Bytes StoredThenHuffman(std::size_t storedSize, std::size_t huffmanSize) {
  const Bytes stored(storedSize, 0);  // no chance stream starts in zeros
  const auto count = static_cast<unsigned>(storedSize);
  const Bytes head = {
      0x00, static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>(count >> 8),
      static_cast<unsigned char>(~count & 0xFF), static_cast<unsigned char>((~count >> 8) & 0xFF)};
  return testing::Concat({head, stored, testing::Deflated(Text(huffmanSize, 62), 9, -15)});
}

struct RawRuleCase {
  const char* name;
  std::size_t storedSize;
  std::size_t huffmanSize;
  std::uint64_t rawMinSize;
  bool listed;
};

class RawRuleTest : public ::testing::TestWithParam<RawRuleCase> {};

// Only the bytes of Huffman blocks count toward the minimum.
TEST_P(RawRuleTest, HuffmanBytesMustReachTheMinimum) {
  const RawRuleCase& rule = GetParam();
  const Bytes stream = StoredThenHuffman(rule.storedSize, rule.huffmanSize);
  // Zeros around it: random bytes hold chance streams over the lower minimum.
  const Bytes file = testing::Concat({Bytes(4000, 0), stream, Bytes(3000, 0)});
  const std::vector<reference::Listed> expected =
      rule.listed ? std::vector{RawLine(4000, stream, rule.storedSize + rule.huffmanSize)}
                  : std::vector<reference::Listed>{};
  EXPECT_EQ(ScanWithWork(file, RawOptions(rule.rawMinSize)).listing, expected);
  EXPECT_EQ(reference::Scan(file.data(), file.size(), RawOptions(rule.rawMinSize)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Minimums, RawRuleTest,
    ::testing::Values(
        RawRuleCase{"OneUnderTheDefault", 5000, kDefaultRawMinSize - 1, kDefaultRawMinSize, false},
        RawRuleCase{"AtTheDefault", 5000, kDefaultRawMinSize, kDefaultRawMinSize, true},
        RawRuleCase{"OneOverTheDefault", 0, kDefaultRawMinSize + 1, kDefaultRawMinSize, true},
        RawRuleCase{"StoredBytesMakeNoDifference", 60000, 1000, kDefaultRawMinSize, false},
        RawRuleCase{"OneUnderALowerMinimum", 100, 99, 100, false},
        RawRuleCase{"AtALowerMinimum", 100, 100, 100, true}),
    [](const ::testing::TestParamInfo<RawRuleCase>& param) {
      return std::string(param.param.name);
    });

// Any LEN that NLEN complements, behind a header byte with the final bit, makes a complete
// raw stream of stored bytes: random bytes hold such a stream every few MiB.
TEST(StreamScannerTest, ChanceStoredBlocksAreNotListed) {
  std::mt19937 random(65);
  for (unsigned i = 0; i < 4; ++i) {
    const auto count = static_cast<unsigned>(1 + random() % 0xFFFF);
    const Bytes head = {
        static_cast<unsigned char>(1 | (random() & 0xF8)), static_cast<unsigned char>(count & 0xFF),
        static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(~count & 0xFF),
        static_cast<unsigned char>((~count >> 8) & 0xFF)};
    const Bytes before = testing::RandomData(3000 + random() % 1000, 66 + i);
    const Bytes file = testing::Concat({before, head, testing::RandomData(count + 2000, 70 + i)});
    for (const std::uint64_t minimum : {kDefaultRawMinSize, std::uint64_t{1}, std::uint64_t{0}}) {
      const std::vector<reference::Listed> listing =
          ScanWithWork(file, RawOptions(minimum)).listing;
      EXPECT_EQ(listing, reference::Scan(file.data(), file.size(), RawOptions(minimum)))
          << count << " " << minimum;
      EXPECT_TRUE(
          std::none_of(listing.begin(), listing.end(),
                       [&](const reference::Listed& line) { return line.offset == before.size(); }))
          << count << " " << minimum;
    }
  }
}

// Every byte of random data is a raw candidate, and each fails within a few symbols.
TEST(StreamScannerTest, RawScanOfRandomBytesCostsFewUnitsPerByte) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  constexpr std::uint64_t kWorkPerByte = 16;
  const Scanned scanned = ScanWithWork(testing::RandomData(kSize, 67), RawOptions());
  EXPECT_TRUE(scanned.listing.empty());
  EXPECT_LE(scanned.result.work.judged, kWorkPerByte * kSize);
}

TEST(StreamScannerTest, VisitorSeesTheWholeBlockAndCanStop) {
  const Bytes& file = testing::TheStreamLayout().file;
  StreamRecorder recorder;
  recorder.stopAfter = 2;
  const InputBlock block{file.data(), static_cast<std::uint32_t>(file.size())};
  EXPECT_EQ(ScanBlock(block, {}, recorder).status, ScanStatus::Stopped);
  EXPECT_EQ(recorder.found, (std::vector<ExpectedStream>{testing::TheStreamLayout().first,
                                                         testing::TheStreamLayout().second}));
  ASSERT_EQ(recorder.blocks.size(), 2u);
  EXPECT_EQ(recorder.blocks[1].data, file.data());
  EXPECT_EQ(recorder.blocks[1].length, file.size());
}

// Streams of random data back to back, several MiB in all, so that some cross the steps
// of a scan on one thread and the pieces of one on several.
Bytes StreamsOverSomeMiB() {
  Bytes file = testing::HeaderFreeFiller(1000, 3);
  for (unsigned seed = 0; seed < 5; ++seed) {
    file = testing::Concat({file, testing::ZlibCompress(testing::RandomData(700 << 10, seed)),
                            testing::HeaderFreeFiller(300, seed)});
  }
  return file;
}

// The listing is the one a scan without progress gives; the reports are told before the
// end, never go back, count no output, and end at the block's length.
TEST(StreamScannerTest, ProgressGrowsToTheWholeBlockAndChangesNoListing) {
  const Bytes file = StreamsOverSomeMiB();
  const std::vector<reference::Listed> expected = reference::Scan(file.data(), file.size(), {});
  ASSERT_EQ(expected.size(), 5u);
  for (const unsigned jobs : {1u, 4u}) {
    testing::RecordingProgress progress;
    const ScanOptions options{.jobs = jobs, .progress = &progress};
    EXPECT_EQ(ScanWithWork(file, options).listing, expected) << jobs << " threads";
    ASSERT_GT(progress.advances.size(), 2u) << jobs << " threads";
    EXPECT_LT(progress.advances.front().inputDone, file.size());
    for (std::size_t i = 0; i < progress.advances.size(); ++i) {
      const testing::Advance& advance = progress.advances[i];
      EXPECT_EQ(advance.inputLength, file.size());
      EXPECT_EQ(advance.outputDone, 0u);
      if (i > 0) {
        EXPECT_GE(advance.inputDone, progress.advances[i - 1].inputDone) << i;
      }
    }
    EXPECT_EQ(progress.advances.back().inputDone, file.size()) << jobs << " threads";
  }
}

TEST(StreamScannerTest, StoppedScanDoesNotReportTheWholeBlock) {
  const Bytes file = StreamsOverSomeMiB();
  for (const unsigned jobs : {1u, 4u}) {
    testing::RecordingProgress progress;
    StreamRecorder recorder;
    recorder.stopAfter = 1;
    const ScanOptions options{.jobs = jobs, .progress = &progress};
    EXPECT_EQ(ScanBlock({file.data(), file.size()}, options, recorder).status, ScanStatus::Stopped);
    for (const testing::Advance& advance : progress.advances) {
      EXPECT_LT(advance.inputDone, file.size()) << jobs << " threads";
    }
  }
}

class ScanInputFileTest : public ::testing::Test {
 protected:
  ScanOutcome Scan(const ScanOptions& options = {}) {
    return ScanInputFile(input_.c_str(), options, recorder_, owner_);
  }
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  StreamRecorder recorder_;
  testing::RecordingOwner owner_;
};

TEST_F(ScanInputFileTest, ScansTheMappedFile) {
  const Layout& layout = testing::TheStreamLayout();
  testing::WriteBytes(input_, layout.file);
  EXPECT_EQ(Scan(), ScanOutcome::Completed);
  EXPECT_EQ(recorder_.found, (std::vector<ExpectedStream>{layout.first, layout.second, layout.third,
                                                          layout.hundred}));
  EXPECT_TRUE(owner_.messages.empty());
}

TEST_F(ScanInputFileTest, EmptyFileHoldsNoStream) {
  testing::WriteBytes(input_, {});
  EXPECT_EQ(Scan({0, true}), ScanOutcome::Completed);
  EXPECT_TRUE(recorder_.found.empty());
  EXPECT_TRUE(owner_.messages.empty());
}

TEST_F(ScanInputFileTest, InputThatCannotBeOpenedNamesTheFile) {
  for (const std::string& path : {dir_.Path("missing.dat"), dir_.Path("")}) {
    owner_.messages.clear();
    input_ = path;
    EXPECT_EQ(Scan(), ScanOutcome::OpenFailed) << path;
    EXPECT_EQ(
        owner_.messages,
        (std::vector<testing::Message>{{path, texts::kCaptionOpenFailed, MessageStyle::Warning}}));
  }
}

}  // namespace
}  // namespace vellox
