/*
 * Runs InflateToFile and DeflateToFile on blocks in memory and checks what reaches a real
 * temporary folder. The fixture hands each call a file system that records write sizes and an
 * owner that keeps the messages; a test then compares the returned status, the messages, the sizes
 * and the bytes read back from disk. Streams made by zlib itself, or by ParallelDeflate for the
 * threaded case, serve as the reference. The recorders live as long as the fixture and are not
 * reset between calls, so the tests that check write sizes make a single writer call.
 */
#include "convert/stream_writers.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "convert/parallel_deflate.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::Message;

class WriterTest : public ::testing::Test {
 protected:
  int Inflate(const Bytes& block) { return Run(InflateToFile, block); }
  int Deflate(const Bytes& block) { return Run(DeflateToFile, block); }

  // Makes its own call because Run takes a pointer to a writer with three parameters, which leaves
  // no place for the settings.
  int DeflateWith(const DeflateSettings& settings, const Bytes& block) {
    WriterContext context{files_, owner_};
    return DeflateToFile({block.data(), static_cast<std::uint32_t>(block.size())}, output_.c_str(),
                         context, settings);
  }

  int Run(int (*writer)(InputBlock, const char*, WriterContext&), const Bytes& block) {
    WriterContext context{files_, owner_};
    return writer({block.data(), static_cast<std::uint32_t>(block.size())}, output_.c_str(),
                  context);
  }

  static Message ZlibMessage(const char* text) {
    return {text, texts::kCaptionZlib, MessageStyle::Warning};
  }

  testing::TempDir dir_;
  // Initialized from dir_, which must stay declared first. Tests that need a bad path assign a new
  // one before they call a writer.
  std::string output_ = dir_.Path("out.bin");
  testing::RecordingOwner owner_;
  testing::RecordingFileSystem files_;
};

// Writes are whole 16384-byte chunks with one shorter one at the end, never an empty one.
std::vector<std::uint32_t> ExpectedWrites(std::size_t total) {
  // For 250000 bytes this gives fifteen writes of 16384 and one of 4240; for 3 * kChunkSize three
  // full ones and no tail; for 0 an empty list.
  std::vector<std::uint32_t> writes(total / kChunkSize, kChunkSize);
  if (total % kChunkSize != 0) writes.push_back(static_cast<std::uint32_t>(total % kChunkSize));
  return writes;
}

class InflateChunkingTest : public WriterTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(InflateChunkingTest, WritesWholeChunksThenOneShorterOne) {
  const Bytes data = testing::MixedData(GetParam());
  EXPECT_EQ(Inflate(testing::ZlibCompress(data)), kWriterCompleted);
  EXPECT_TRUE(owner_.messages.empty());
  EXPECT_EQ(files_.writes, ExpectedWrites(data.size()));
  EXPECT_EQ(testing::ReadBytes(output_), data);
}

// The sizes sit on both sides of a chunk border, where an extra empty write or a lost last byte
// would show.
INSTANTIATE_TEST_SUITE_P(DecodedSizes, InflateChunkingTest,
                         ::testing::Values(0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1,
                                           3 * kChunkSize, 250000));

class DeflateMatchesZlibTest : public WriterTest,
                               public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DeflateMatchesZlibTest, OutputIsCompress2AtLevelSix) {
  const Bytes data = testing::MixedData(GetParam(), 7);
  EXPECT_EQ(Deflate(data), kWriterCompleted);
  EXPECT_TRUE(owner_.messages.empty());
  // Comparing whole streams pins the header, the block boundaries and the trailer, so a change to
  // any deflate parameter that alters the output fails here even if the result still decodes.
  const Bytes expected = testing::ZlibCompress(data, 6);
  EXPECT_EQ(testing::ReadBytes(output_), expected);
  // The chunks are counted in compressed bytes, not in bytes of input.
  EXPECT_EQ(files_.writes, ExpectedWrites(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, DeflateMatchesZlibTest,
                         ::testing::Values(0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1,
                                           400000));

TEST_F(WriterTest, DeflateOfNothingIsTheEightByteEmptyStream) {
  EXPECT_EQ(Deflate({}), kWriterCompleted);
  // 78 9C is the zlib header, 03 00 a final fixed-Huffman block that holds only its end code, and
  // 00 00 00 01 the Adler-32 of no data, which starts at 1.
  EXPECT_EQ(testing::ReadBytes(output_), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST_F(WriterTest, DeflateOfRandomDataRoundTrips) {
  // Random data does not shrink, so the stream is longer than five chunks and the output buffer
  // has to be emptied several times.
  const Bytes data = testing::RandomData(5 * kChunkSize + 123);
  ASSERT_EQ(Deflate(data), kWriterCompleted);
  const Bytes stream = testing::ReadBytes(output_);
  Bytes back(data.size());
  // Goes in as the room in back and comes out as the decoded length; a stream that decodes to more
  // than the input makes uncompress fail.
  uLongf length = static_cast<uLongf>(back.size());
  ASSERT_EQ(uncompress(back.data(), &length, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(back, data);
}

TEST_F(WriterTest, InflateIgnoresBytesAfterTheStream) {
  const Bytes data = testing::MixedData(40000);
  // The 999 extra bytes follow the trailer in the same block, so the writer has to stop at the end
  // of the stream and not at the end of its input.
  const Bytes block = testing::Concat({testing::ZlibCompress(data), testing::RandomData(999)});
  EXPECT_EQ(Inflate(block), kWriterCompleted);
  EXPECT_EQ(testing::ReadBytes(output_), data);
}

Bytes WithBadTrailer(Bytes stream) {
  // The last byte belongs to the Adler-32, so all the data decodes before the check fails. The
  // stream must not be empty.
  stream.back() ^= 0x01;
  return stream;
}

Bytes Truncated(Bytes stream) {
  // Half a stream is valid as far as it goes: the decoder runs out of input without meeting bad
  // data, hence Z_BUF_ERROR and not Z_DATA_ERROR in the table below.
  stream.resize(stream.size() / 2);
  return stream;
}

Bytes WithPresetDictionary() {
  // The header announces the dictionary, so inflate stops with Z_NEED_DICT before it decodes any
  // data.
  return testing::Deflated(testing::MixedData(1000), 6, 15, {'v', 'e', 'l', 'l', 'o', 'x'});
}

struct BadStreamCase {
  const char* name;
  Bytes block;
  int status;
  const char* text;
};

class InflateBadStreamTest : public WriterTest,
                             public ::testing::WithParamInterface<BadStreamCase> {};

TEST_P(InflateBadStreamTest, ReportsOnceWithZlibsMessage) {
  EXPECT_EQ(Inflate(GetParam().block), GetParam().status);
  EXPECT_EQ(owner_.messages, std::vector<Message>{ZlibMessage(GetParam().text)});
  // The writer never deletes its output; only whole chunks reached it.
  ASSERT_TRUE(testing::Exists(output_));
  // Zero counts as a whole number of chunks, which covers the streams that fail in their header.
  EXPECT_EQ(testing::ReadBytes(output_).size() % kChunkSize, 0u);
}

// Each bad header passes the checks that come before the one it is meant to fail. 00 00 and 88 98
// are multiples of 31 as zlib demands, so they fail on the method and on a window of 16 bits; 1F
// 8B leaves a remainder of 15. In 78 9C 07, the low bits of 07 mark a final block of the reserved
// type 3. Where zlib sets no message of its own, the unknown-error text is expected.
INSTANTIATE_TEST_SUITE_P(
    Streams, InflateBadStreamTest,
    ::testing::Values(
        BadStreamCase{"Empty", {}, Z_BUF_ERROR, texts::kTextUnknownError},
        BadStreamCase{"HeaderOnly", {0x78, 0x9C}, Z_BUF_ERROR, texts::kTextUnknownError},
        BadStreamCase{"Truncated", Truncated(testing::ZlibCompress(testing::MixedData(90000))),
                      Z_BUF_ERROR, texts::kTextUnknownError},
        BadStreamCase{"BadAdler", WithBadTrailer(testing::ZlibCompress(testing::MixedData(70000))),
                      Z_DATA_ERROR, "incorrect data check"},
        BadStreamCase{"PresetDictionary", WithPresetDictionary(), Z_NEED_DICT,
                      texts::kTextUnknownError},
        BadStreamCase{
            "ZeroHeader", {0x00, 0x00, 0x00, 0x00}, Z_DATA_ERROR, "unknown compression method"},
        BadStreamCase{
            "WindowTooLarge", {0x88, 0x98, 0x03, 0x00}, Z_DATA_ERROR, "invalid window size"},
        BadStreamCase{
            "InvalidBlockType", {0x78, 0x9C, 0x07, 0x00}, Z_DATA_ERROR, "invalid block type"},
        BadStreamCase{"GzipMember", testing::Bytes{0x1F, 0x8B, 0x08, 0x00}, Z_DATA_ERROR,
                      "incorrect header check"}),
    [](const ::testing::TestParamInfo<BadStreamCase>& param) {
      // GoogleTest builds the test's name from this, so each case needs a distinct name of letters
      // and digits.
      return std::string(param.param.name);
    });

TEST_F(WriterTest, BadAdlerKeepsTheChunksWrittenBeforeTheTrailer) {
  const Bytes data = testing::MixedData(5 * kChunkSize + 500);
  EXPECT_EQ(Inflate(WithBadTrailer(testing::ZlibCompress(data))), Z_DATA_ERROR);
  const Bytes written = testing::ReadBytes(output_);
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
  // The last 500 bytes are decoded but still unwritten when the check fails, so the file has to be
  // shorter than the data.
  EXPECT_LT(written.size(), data.size());
}

TEST_F(WriterTest, OutputThatCannotBeCreatedStopsBeforeZlib) {
  // The parent folder does not exist, so creating the output fails and no write may follow.
  output_ = dir_.Path("missing-folder/out.bin");
  EXPECT_EQ(Inflate(testing::ZlibCompress(testing::MixedData(10))), kWriterFileFailed);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionCreateFailed, MessageStyle::Warning}}));
  EXPECT_TRUE(files_.writes.empty());
}

TEST_F(WriterTest, OutputThatIsAFolderCannotBeCreated) {
  output_ = dir_.Path("");
  EXPECT_EQ(Deflate(testing::MixedData(10)), kWriterFileFailed);
  ASSERT_EQ(owner_.messages.size(), 1u);
  EXPECT_EQ(owner_.messages[0].caption, texts::kCaptionCreateFailed);
}

class WriteFailureTest : public WriterTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WriteFailureTest, FailedWriteReportsThePathOnce) {
  // Four chunks and 10 bytes make writes 0 to 4. The recorder also counts the write that fails, so
  // failing from index 2 has to leave three sizes.
  files_.failWritesFrom = GetParam();
  const Bytes data = testing::MixedData(4 * kChunkSize + 10);
  EXPECT_EQ(Inflate(testing::ZlibCompress(data)), kWriterFileFailed);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
  // Nothing is written after the failed write.
  EXPECT_EQ(files_.writes.size(), GetParam() + 1);
}

// The first full chunk, a middle one, and the short last one.
INSTANTIATE_TEST_SUITE_P(FailingWrite, WriteFailureTest, ::testing::Values(0, 2, 4));

TEST_F(WriterTest, DeflateWriteFailureReportsThePathOnce) {
  files_.failWritesFrom = 0;
  EXPECT_EQ(Deflate(testing::RandomData(3 * kChunkSize)), kWriterFileFailed);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
}

TEST_F(WriterTest, LevelWithoutThreadsIsCompress2AtThatLevel) {
  // Several blocks long, so that output cut into blocks would differ from the single pass of
  // compress2.
  const Bytes data = testing::MixedData(3 * kDeflateBlockSize, 2);
  for (int level : {1, 9}) {
    EXPECT_EQ(DeflateWith({level, 0}, data), kWriterCompleted);
    EXPECT_EQ(testing::ReadBytes(output_), testing::ZlibCompress(data, level)) << level;
  }
}

// Stored blocks are cut to the 16384-byte buffer, so level 0 differs from the one-shot
// compress2 in its block headers alone.
TEST_F(WriterTest, LevelZeroStoresTheInput) {
  const Bytes data = testing::MixedData(3 * kChunkSize + 5, 2);
  EXPECT_EQ(DeflateWith({0, 0}, data), kWriterCompleted);
  const Bytes stream = testing::ReadBytes(output_);
  // The data is stored as it is, so the headers and the trailer can only make the stream longer.
  EXPECT_GT(stream.size(), data.size());
  Bytes back(data.size());
  uLongf length = static_cast<uLongf>(back.size());
  ASSERT_EQ(uncompress(back.data(), &length, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(back, data);
}

// Collects the stream of ParallelDeflate in memory.
class MemoryOutput final : public DeflateOutput {
 public:
  bool Write(const unsigned char* data, std::uint32_t count) override {
    stream.insert(stream.end(), data, data + count);
    return true;
  }
  Bytes stream;
};

TEST_F(WriterTest, BlockThreadsWriteTheParallelStreamInWholeChunks) {
  // The 99 bytes beyond five blocks leave a short sixth one.
  const Bytes data = testing::MixedData(5 * kDeflateBlockSize + 99, 3);
  MemoryOutput expected;
  // The reference is made with 2 where the writer below gets 3, so equal streams also show that
  // this number does not change the output.
  ASSERT_EQ(
      ParallelDeflate({data.data(), static_cast<std::uint32_t>(data.size()), 6, 2, {}}, expected)
          .end,
      ParallelDeflateEnd::Completed);
  EXPECT_EQ(DeflateWith({6, 3}, data), kWriterCompleted);
  EXPECT_TRUE(owner_.messages.empty());
  EXPECT_EQ(testing::ReadBytes(output_), expected.stream);
  EXPECT_EQ(files_.writes, ExpectedWrites(expected.stream.size()));
}

class ParallelWriteFailureTest : public WriterTest,
                                 public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ParallelWriteFailureTest, FailedWriteReportsThePathOnce) {
  // Index 32 is the 33rd write: the data fills 32 chunks, and what the stream adds to it spills
  // into one more.
  files_.failWritesFrom = GetParam();
  EXPECT_EQ(DeflateWith({6, 4}, testing::RandomData(4 * kDeflateBlockSize)), kWriterFileFailed);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
  EXPECT_EQ(files_.writes.size(), GetParam() + 1);
}

// The first chunk, one in the middle, and the short last one (random data grows a little).
INSTANTIATE_TEST_SUITE_P(FailingWrite, ParallelWriteFailureTest, ::testing::Values(0, 17, 32));

class CodecFailureTest : public WriterTest,
                         public ::testing::WithParamInterface<DeflateSettings> {};

TEST_P(CodecFailureTest, ReportsZlibsStatusOnce) {
  // zlib takes levels from 0 to 9 and -1 for its default; its Z_STREAM_ERROR for 42 has to come
  // back unchanged from both paths.
  EXPECT_EQ(DeflateWith(GetParam(), testing::MixedData(3 * kDeflateBlockSize)), Z_STREAM_ERROR);
  EXPECT_EQ(owner_.messages, std::vector<Message>{ZlibMessage(texts::kTextUnknownError)});
}

// A level zlib refuses, in one pass and in blocks.
INSTANTIATE_TEST_SUITE_P(BadLevel, CodecFailureTest,
                         ::testing::Values(DeflateSettings{42, 0}, DeflateSettings{42, 3}));

TEST_F(WriterTest, LongerExistingOutputIsCutToTheResult) {
  // If the old file were not cut, 99000 of its bytes would remain behind the 1000 new ones.
  testing::WriteBytes(output_, testing::RandomData(100000));
  const Bytes data = testing::MixedData(1000);
  EXPECT_EQ(Inflate(testing::ZlibCompress(data)), kWriterCompleted);
  EXPECT_EQ(testing::ReadBytes(output_), data);
}

}  // namespace
}  // namespace vellox
