/*
 * Checks that ParallelDeflate produces one fixed zlib stream whatever the number of threads, and
 * that it stops cleanly on failure. DeflateInto packs the data, level, threads and two optional
 * callbacks into a job, and RecordingOutput keeps what is written and can fail from a chosen write
 * on. The expected bytes come from SequentialModel, which builds the stream block by block on one
 * thread, while Inflated confirms that zlib accepts the stream. The failure tests rely on the
 * order of writes: header, one write for each block, trailer.
 */
#include "core/codec/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;

constexpr std::uint32_t kBlock = kDeflateBlockSize;

// Keeps the stream; fails every write from the one with index `failFrom` on.
class RecordingOutput final : public DeflateOutput {
 public:
  bool Write(const unsigned char* data, std::uint32_t count) override {
    // The counter goes up for the failing write as well. After a stop at index n it therefore
    // reads n + 1, and a higher number would reveal a write made after the failure.
    if (writes++ >= failFrom) return false;
    stream.insert(stream.end(), data, data + count);
    return true;
  }
  Bytes stream;
  std::size_t writes = 0;
  std::size_t failFrom = SIZE_MAX;
};

// The job refers to the data by pointer, so the data must stay alive until ParallelDeflate
// returns; a temporary passed by the caller does. Callbacks left out become empty functions.
ParallelDeflateResult DeflateInto(RecordingOutput& output, const Bytes& data, int level,
                                  unsigned threads, std::function<bool()> inputLost = {},
                                  std::function<void(std::uint64_t)> blockWritten = {}) {
  const ParallelDeflateJob job{data.data(),
                               static_cast<std::uint32_t>(data.size()),
                               level,
                               threads,
                               std::move(inputLost),
                               std::move(blockWritten)};
  return ParallelDeflate(job, output);
}

Bytes Parallel(const Bytes& data, int level, unsigned threads) {
  RecordingOutput output;
  const ParallelDeflateResult result = DeflateInto(output, data, level, threads);
  EXPECT_EQ(result.end, ParallelDeflateEnd::Completed);
  return output.stream;
}

// The same stream built one block after another on this thread from zlib's own pieces:
// compress2's header at the level, each block raw deflate primed with the 32 KiB before
// it and ended by a sync flush (the last by Z_FINISH), and the Adler-32 of all the data.
Bytes SequentialModel(const Bytes& data, int level) {
  // An empty stream at the same level starts with the same two header bytes, so the model need not
  // work out the level bits itself.
  const Bytes empty = testing::ZlibCompress({}, level);
  Bytes stream(empty.begin(), empty.begin() + 2);
  // Has no condition, because empty input still needs one final block; the break below ends the
  // loop. Input of exactly one block also ends after the first round, with no empty block behind
  // it.
  for (std::size_t start = 0;; start += kBlock) {
    z_stream deflater{};
    // The negative window size asks for raw deflate, without header or trailer, since those belong
    // to the joined stream and not to each block.
    EXPECT_EQ(deflateInit2(&deflater, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::size_t dictionary = std::min<std::size_t>(start, 32768);
    if (dictionary != 0) {
      EXPECT_EQ(deflateSetDictionary(&deflater, data.data() + start - dictionary,
                                     static_cast<uInt>(dictionary)),
                Z_OK);
    }
    const std::size_t length = std::min<std::size_t>(kBlock, data.size() - start);
    const bool last = start + length == data.size();
    // Generous enough for data that does not compress, so a single call to deflate can finish the
    // block.
    Bytes out(2 * length + 1024);
    deflater.next_in = const_cast<Bytef*>(data.data() + start);
    deflater.avail_in = static_cast<uInt>(length);
    deflater.next_out = out.data();
    deflater.avail_out = static_cast<uInt>(out.size());
    // A sync flush ends on a byte boundary without marking the stream as finished, which is what
    // allows the next block's bytes to be appended directly.
    EXPECT_EQ(deflate(&deflater, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
    EXPECT_EQ(deflater.avail_in, 0u);
    stream.insert(stream.end(), out.data(), out.data() + (out.size() - deflater.avail_out));
    deflateEnd(&deflater);
    if (last) break;
  }
  // The inner call returns the starting value 1, so empty data gives the trailer 00 00 00 01.
  const uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
  // The zlib format stores the checksum with its highest byte first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    stream.push_back(static_cast<unsigned char>(adler >> shift));
  }
  return stream;
}

// Inflates `stream`, which must be one whole zlib stream with a correct checksum and
// nothing after it.
Bytes Inflated(const Bytes& stream, std::size_t expectedSize) {
  // One byte more than expected, so a stream that holds too much data shows up as a longer result.
  Bytes data(expectedSize + 1);
  uLongf length = static_cast<uLongf>(data.size());
  // uncompress2 replaces this with the number of bytes it used; fewer than the whole stream would
  // mean something follows the trailer.
  uLong consumed = static_cast<uLong>(stream.size());
  EXPECT_EQ(uncompress2(data.data(), &length, stream.data(), &consumed), Z_OK);
  EXPECT_EQ(consumed, stream.size());
  data.resize(length);
  return data;
}

TEST(ParallelDeflateTest, SameStreamForEveryNumberOfThreads) {
  // Ten full blocks and a tail of five bytes, so the work does not divide evenly and eight threads
  // have more than one round to do.
  const Bytes data = testing::MixedData(10 * kBlock + 5, 3);
  const Bytes expected = SequentialModel(data, 6);
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    // zlib's default level is 6, which is why the model is built with 6.
    EXPECT_EQ(Parallel(data, Z_DEFAULT_COMPRESSION, threads), expected) << threads << " threads";
  }
}

TEST(ParallelDeflateTest, DictionaryCarriesMatchesAcrossBlocks) {
  // 20 KiB of random bytes over and over: a block that started without the bytes before
  // it would hold its first 20 KiB as literals.
  const Bytes piece = testing::RandomData(20 * 1024, 5);
  Bytes data;
  while (data.size() < 3 * kBlock) data.insert(data.end(), piece.begin(), piece.end());
  const Bytes stream = Parallel(data, 6, 3);
  // The limit is 30 KiB. The repeat distance of 20 KiB lies inside the 32 KiB window, so the piece
  // should appear once as literals; three blocks without a dictionary would need about 60 KiB.
  EXPECT_LT(stream.size(), piece.size() + piece.size() / 2);
  EXPECT_EQ(Inflated(stream, data.size()), data);
}

struct SizeCase {
  const char* name;
  std::size_t size;
};

struct DataKind {
  const char* name;
  Bytes (*make)(std::size_t size);
};

Bytes Compressible(std::size_t size) { return testing::MixedData(size, 11); }
Bytes Zeros(std::size_t size) { return Bytes(size, 0); }
Bytes Incompressible(std::size_t size) { return testing::RandomData(size, 12); }

class RoundTripTest : public ::testing::TestWithParam<std::tuple<SizeCase, DataKind>> {};

TEST_P(RoundTripTest, InflatesToTheInputAndMatchesTheModel) {
  // The tuple holds the size first and the kind second; the kind's function makes data of that
  // size.
  const Bytes data = std::get<1>(GetParam()).make(std::get<0>(GetParam()).size);
  const Bytes stream = Parallel(data, 6, 4);
  EXPECT_EQ(Inflated(stream, data.size()), data);
  EXPECT_EQ(stream, SequentialModel(data, 6));
}

// Six sizes with three kinds of data give 18 tests. "ManyBlocks" ends in a block of just three
// bytes.
INSTANTIATE_TEST_SUITE_P(
    AroundTheBlockSize, RoundTripTest,
    ::testing::Combine(::testing::Values(SizeCase{"Empty", 0}, SizeCase{"OneByte", 1},
                                         SizeCase{"BlockLessOne", kBlock - 1},
                                         SizeCase{"Block", kBlock},
                                         SizeCase{"BlockAndOne", kBlock + 1},
                                         SizeCase{"ManyBlocks", 9 * kBlock + 3}),
                       ::testing::Values(DataKind{"Compressible", Compressible},
                                         DataKind{"Zeros", Zeros},
                                         DataKind{"Random", Incompressible})),
    [](const auto& param) {
      // Joins both names, for example "EmptyZeros", which keeps the test names unique.
      return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
    });

TEST(ParallelDeflateTest, EmptyInputIsTheEightByteEmptyStream) {
  // The header 78 9C, then 03 00 for a final block with nothing but its end code, then the
  // Adler-32 of no data, which is 1.
  EXPECT_EQ(Parallel({}, 6, 2), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

class LevelTest : public ::testing::TestWithParam<int> {};

// With less than one block there is neither a dictionary nor a sync flush, so the result has to
// equal compress2 byte for byte.
TEST_P(LevelTest, OneBlockIsCompress2AtTheLevel) {
  const Bytes data = testing::MixedData(kBlock - 100, 4);
  EXPECT_EQ(Parallel(data, GetParam(), 2), testing::ZlibCompress(data, GetParam()));
}

TEST_P(LevelTest, ManyBlocksMatchTheModelAtTheLevel) {
  const Bytes data = testing::MixedData(3 * kBlock + 777, 6);
  const Bytes stream = Parallel(data, GetParam(), 3);
  EXPECT_EQ(stream, SequentialModel(data, GetParam()));
  EXPECT_EQ(Inflated(stream, data.size()), data);
}

// The end of the range is excluded, so this covers levels 0 to 9.
INSTANTIATE_TEST_SUITE_P(EveryLevel, LevelTest, ::testing::Range(0, 10));

class OutputFailureTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OutputFailureTest, StopsAtTheFailedWrite) {
  RecordingOutput output;
  output.failFrom = GetParam();
  const Bytes data = testing::MixedData(12 * kBlock, 8);
  EXPECT_EQ(DeflateInto(output, data, 6, 4).end, ParallelDeflateEnd::OutputFailed);
  // Blocks compressed ahead by other threads must not be written once a write has failed.
  EXPECT_EQ(output.writes, GetParam() + 1);
}

// The header, the first block, a middle block, the trailer (header, 12 blocks, trailer).
INSTANTIATE_TEST_SUITE_P(FailingWrite, OutputFailureTest, ::testing::Values(0, 1, 6, 13));

TEST(ParallelDeflateTest, LostInputStopsBeforeTheNextBlockIsWritten) {
  const Bytes data = testing::MixedData(8 * kBlock, 9);
  std::atomic<int> queries = 0;
  RecordingOutput output;
  // Lost once two blocks have been written.
  EXPECT_EQ(DeflateInto(output, data, 6, 3, [&queries] { return ++queries > 2; }).end,
            ParallelDeflateEnd::InputLost);
  const Bytes whole = Parallel(data, 6, 3);
  // Has to stop the test if it fails: the comparison below reads as many bytes from whole as the
  // shorter stream has.
  ASSERT_LT(output.stream.size(), whole.size());
  EXPECT_TRUE(std::equal(output.stream.begin(), output.stream.end(), whole.begin()));
  EXPECT_EQ(output.writes, 3u);  // the header and two blocks
}

TEST(ParallelDeflateTest, EachBlockWrittenReportsTheInputDone) {
  const Bytes data = testing::MixedData(3 * kBlock + 5, 10);
  RecordingOutput output;
  std::vector<std::uint64_t> reports;
  std::vector<std::size_t> streamSizes;
  EXPECT_EQ(DeflateInto(output, data, 6, 3, {},
                        [&](std::uint64_t done) {
                          reports.push_back(done);
                          streamSizes.push_back(output.stream.size());
                        })
                .end,
            ParallelDeflateEnd::Completed);
  // The numbers are running totals of input, and the last one is the exact size and not a multiple
  // of the block.
  EXPECT_EQ(reports, (std::vector<std::uint64_t>{kBlock, 2 * kBlock, 3 * kBlock, 3 * kBlock + 5}));
  // Each report follows its block's bytes; the trailer comes after the last one.
  ASSERT_EQ(streamSizes.size(), 4u);
  // The four bytes still missing at the last report are the Adler-32.
  EXPECT_EQ(streamSizes.back() + 4, output.stream.size());
}

TEST(ParallelDeflateTest, CodecFailureGivesZlibsStatus) {
  RecordingOutput output;
  // zlib has no level 42 and refuses it when the deflater is set up, so no message text exists,
  // just the status.
  const ParallelDeflateResult result = DeflateInto(output, testing::MixedData(3 * kBlock), 42, 2);
  EXPECT_EQ(result.end, ParallelDeflateEnd::CodecFailed);
  EXPECT_EQ(result.zlibStatus, Z_STREAM_ERROR);
  EXPECT_EQ(result.zlibMessage, nullptr);
  EXPECT_EQ(output.writes, 1u);  // the header alone
}

}  // namespace
}  // namespace vellox
