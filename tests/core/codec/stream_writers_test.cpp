/*
 * Runs InflateToFile and DeflateToFile on blocks in memory and checks the output file, the sizes
 * of the writes, the messages and the progress reports. The fixture builds a WriterContext from
 * its recording file system and owner, and passes the block with the current output path. Success
 * shows no message at this level, while a failure shows exactly one and the outcome carries the
 * details. Output is expected in chunks of kChunkSize bytes with a shorter one at the end, both
 * for a single pass and for blocks compressed by several threads.
 */
#include "core/codec/stream_writers.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "core/codec/parallel_deflate.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::Message;

// Inflate and Deflate reduce the outcome to its result. Tests that need the zlib status or the
// file error call Run or DeflateWith instead.
class WriterTest : public ::testing::Test {
 protected:
  using Writer = WriterOutcome (*)(InputBlock, const char*, const WriterContext&);
  WriterResult Inflate(const Bytes& block) { return Run(InflateToFile, block).result; }
  WriterResult Deflate(const Bytes& block) { return Run(DeflateToFile, block).result; }

  // Calls the overload with settings: a level, then a number of threads, where 0 means one pass
  // without blocks.
  WriterOutcome DeflateWith(const DeflateSettings& settings, const Bytes& block) {
    // The third member is merely a name here. The data comes from the block, and no file of that
    // name is created.
    const WriterContext context{files_, owner_, "in.dat"};
    return DeflateToFile({block.data(), static_cast<std::uint32_t>(block.size())}, output_.c_str(),
                         context, settings);
  }

  // The parameter's type has three arguments, which also picks the right overload when
  // DeflateToFile is passed by name.
  WriterOutcome Run(Writer writer, const Bytes& block) {
    const WriterContext context{files_, owner_, "in.dat"};
    return writer({block.data(), static_cast<std::uint32_t>(block.size())}, output_.c_str(),
                  context);
  }

  static Message ZlibMessage(const char* text) {
    return {text, texts::kCaptionZlib, MessageStyle::Warning};
  }

  // Comes before output_, whose initial value is built from it.
  testing::TempDir dir_;
  std::string output_ = dir_.Path("out.bin");
  testing::RecordingOwner owner_;
  testing::RecordingFileSystem files_;
};

// Writes are whole 16384-byte chunks with one shorter one at the end, never an empty one.
std::vector<std::uint32_t> ExpectedWrites(std::size_t total) {
  // For 40000 bytes this gives 16384, 16384 and 7232. For 0 the list is empty, and for an exact
  // multiple no remainder is added.
  std::vector<std::uint32_t> writes(total / kChunkSize, kChunkSize);
  if (total % kChunkSize != 0) writes.push_back(static_cast<std::uint32_t>(total % kChunkSize));
  return writes;
}

class InflateChunkingTest : public WriterTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(InflateChunkingTest, WritesWholeChunksThenOneShorterOne) {
  const Bytes data = testing::MixedData(GetParam());
  EXPECT_EQ(Inflate(testing::ZlibCompress(data)), WriterResult::Completed);
  // The completion message seen in a full conversion is not the writer's doing, so none may appear
  // here.
  EXPECT_TRUE(owner_.messages.empty());
  EXPECT_EQ(files_.writes, ExpectedWrites(data.size()));
  EXPECT_EQ(testing::ReadBytes(output_), data);
}

// Sizes just below, at and above one chunk, where an empty or a missing last write would show.
// 250000 bytes make 15 whole chunks and one of 4240.
INSTANTIATE_TEST_SUITE_P(DecodedSizes, InflateChunkingTest,
                         ::testing::Values(0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1,
                                           3 * kChunkSize, 250000));

class DeflateMatchesZlibTest : public WriterTest,
                               public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DeflateMatchesZlibTest, OutputIsCompress2AtLevelSix) {
  const Bytes data = testing::MixedData(GetParam(), 7);
  EXPECT_EQ(Deflate(data), WriterResult::Completed);
  EXPECT_TRUE(owner_.messages.empty());
  // Without settings the writer compresses at level 6.
  const Bytes expected = testing::ZlibCompress(data, 6);
  EXPECT_EQ(testing::ReadBytes(output_), expected);
  // The chunks are counted on the compressed size, not on the input.
  EXPECT_EQ(files_.writes, ExpectedWrites(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, DeflateMatchesZlibTest,
                         ::testing::Values(0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1,
                                           400000));

TEST_F(WriterTest, DeflateOfNothingIsTheEightByteEmptyStream) {
  EXPECT_EQ(Deflate({}), WriterResult::Completed);
  EXPECT_EQ(testing::ReadBytes(output_), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST_F(WriterTest, DeflateOfRandomDataRoundTrips) {
  // Random data leaves hardly anything to match, so the result is slightly larger than the input
  // and runs over several chunks.
  const Bytes data = testing::RandomData(5 * kChunkSize + 123);
  ASSERT_EQ(Deflate(data), WriterResult::Completed);
  const Bytes stream = testing::ReadBytes(output_);
  Bytes back(data.size());
  uLongf length = static_cast<uLongf>(back.size());
  // Z_OK requires the whole stream, with a matching checksum, to fit in the buffer. ASSERT is used
  // because comparing the data would mean little otherwise.
  ASSERT_EQ(uncompress(back.data(), &length, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(back, data);
}

TEST_F(WriterTest, InflateIgnoresBytesAfterTheStream) {
  const Bytes data = testing::MixedData(40000);
  // An archive usually goes on behind the stream, and the writer is given everything up to the
  // end. It has to stop at the stream's own end mark.
  const Bytes block = testing::Concat({testing::ZlibCompress(data), testing::RandomData(999)});
  EXPECT_EQ(Inflate(block), WriterResult::Completed);
  EXPECT_EQ(testing::ReadBytes(output_), data);
}

// Flips a bit in the last byte of the Adler-32, so the data itself decodes in full and the error
// comes at the very end.
Bytes WithBadTrailer(Bytes stream) {
  stream.back() ^= 0x01;
  return stream;
}

// Half a stream has no damaged byte. The inflater just runs out of input, which zlib reports as
// Z_BUF_ERROR without a text.
Bytes Truncated(Bytes stream) {
  stream.resize(stream.size() / 2);
  return stream;
}

// The stream's header says that a dictionary is needed. The writer has none to offer, so zlib's
// Z_NEED_DICT becomes the failure.
Bytes WithPresetDictionary() {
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
  const WriterOutcome outcome = Run(InflateToFile, GetParam().block);
  EXPECT_EQ(outcome.result, WriterResult::CodecFailed);
  EXPECT_EQ(outcome.zlibStatus, GetParam().status);
  // Where zlib gives no text of its own, the message falls back to kTextUnknownError.
  EXPECT_EQ(owner_.messages, std::vector<Message>{ZlibMessage(GetParam().text)});
  // Only whole chunks reached the output, which is then given up.
  for (const std::uint32_t size : files_.writes) EXPECT_EQ(size, kChunkSize);
  EXPECT_EQ(files_.discarded, std::vector<std::string>{output_});
  EXPECT_FALSE(testing::Exists(output_));
}

// Each block fails at a different point. 88 98 is 34968, a multiple of 31 with method 8, but asks
// for a 16-bit window where 15 is the limit. In 07 the lowest bit marks the final block and the
// next two are both set, a type that does not exist. 00 00 passes the header check and fails on
// its method.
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
      return std::string(param.param.name);
    });

TEST_F(WriterTest, BadAdlerKeepsTheChunksWrittenBeforeTheTrailer) {
  const Bytes data = testing::MixedData(5 * kChunkSize + 500);
  const WriterOutcome outcome = Run(InflateToFile, WithBadTrailer(testing::ZlibCompress(data)));
  EXPECT_EQ(outcome.result, WriterResult::CodecFailed);
  EXPECT_EQ(outcome.zlibStatus, Z_DATA_ERROR);
  EXPECT_STREQ(outcome.zlibMessage, "incorrect data check");
  // The record of the written bytes is used because the file itself has been deleted by now.
  const Bytes& written = files_.written;
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
  // The last 500 bytes were still in the buffer when the checksum failed, so the written part has
  // to be shorter than the data.
  EXPECT_LT(written.size(), data.size());
}

TEST_F(WriterTest, OutputThatCannotBeCreatedStopsBeforeZlib) {
  // Creating a file does not create the folder it should go in, so the system refuses.
  output_ = dir_.Path("missing-folder/out.bin");
  const WriterOutcome outcome = Run(InflateToFile, testing::ZlibCompress(testing::MixedData(10)));
  EXPECT_EQ(outcome.result, WriterResult::CreateFailed);
  // Must end the test on failure, since reading an empty optional below would be undefined.
  ASSERT_TRUE(outcome.fileError.has_value());
  EXPECT_EQ(outcome.fileError->failure, FileFailure::CannotCreate);
  EXPECT_NE(outcome.fileError->systemCode, 0);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionCreateFailed, MessageStyle::Warning}}));
  EXPECT_TRUE(files_.writes.empty());
}

TEST_F(WriterTest, OutputThatIsAFolderCannotBeCreated) {
  // Here the path is the temporary folder itself, which exists but cannot be opened as a file.
  output_ = dir_.Path("");
  EXPECT_EQ(Deflate(testing::MixedData(10)), WriterResult::CreateFailed);
  ASSERT_EQ(owner_.messages.size(), 1u);
  EXPECT_EQ(owner_.messages[0].caption, texts::kCaptionCreateFailed);
}

class WriteFailureTest : public WriterTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WriteFailureTest, FailedWriteReportsThePathOnce) {
  // Counts from 0. The data makes five writes, so index 4 is the short one of 10 bytes.
  files_.failWritesFrom = GetParam();
  const Bytes data = testing::MixedData(4 * kChunkSize + 10);
  EXPECT_EQ(Inflate(testing::ZlibCompress(data)), WriterResult::WriteFailed);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
  // Nothing is written after the failed write.
  EXPECT_EQ(files_.writes.size(), GetParam() + 1);
}

// The first full chunk, a middle one, and the short last one.
INSTANTIATE_TEST_SUITE_P(FailingWrite, WriteFailureTest, ::testing::Values(0, 2, 4));

TEST_F(WriterTest, DeflateWriteFailureReportsThePathOnce) {
  files_.failWritesFrom = 0;
  // Three chunks of random data do not shrink, so a full buffer reaches the file before the input
  // is used up.
  EXPECT_EQ(Deflate(testing::RandomData(3 * kChunkSize)), WriterResult::WriteFailed);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
}

TEST_F(WriterTest, LevelWithoutThreadsIsCompress2AtThatLevel) {
  // Three parallel blocks long, so cutting the input into blocks would give a stream that differs
  // from compress2.
  const Bytes data = testing::MixedData(3 * kDeflateBlockSize, 2);
  for (int level : {1, 9}) {
    EXPECT_EQ(DeflateWith({level, 0}, data).result, WriterResult::Completed);
    EXPECT_EQ(testing::ReadBytes(output_), testing::ZlibCompress(data, level)) << level;
  }
}

// Stored blocks are cut to the 16384-byte buffer, so level 0 differs from the one-shot
// compress2 in its block headers alone.
TEST_F(WriterTest, LevelZeroStoresTheInput) {
  const Bytes data = testing::MixedData(3 * kChunkSize + 5, 2);
  EXPECT_EQ(DeflateWith({0, 0}, data).result, WriterResult::Completed);
  const Bytes stream = testing::ReadBytes(output_);
  // Stored data cannot shrink, and the header, block headers and checksum are added to it.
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
  const Bytes data = testing::MixedData(5 * kDeflateBlockSize + 99, 3);
  MemoryOutput expected;
  // Two threads here and three below: the stream must not depend on the number, so this one can
  // serve as the expected result.
  ASSERT_EQ(ParallelDeflate({data.data(), static_cast<std::uint32_t>(data.size()), 6, 2, {}, {}},
                            expected)
                .end,
            ParallelDeflateEnd::Completed);
  EXPECT_EQ(DeflateWith({6, 3}, data).result, WriterResult::Completed);
  EXPECT_TRUE(owner_.messages.empty());
  EXPECT_EQ(testing::ReadBytes(output_), expected.stream);
  // ParallelDeflate hands over pieces of uneven size, such as a header of two bytes. They have to
  // be gathered into whole chunks before they are written.
  EXPECT_EQ(files_.writes, ExpectedWrites(expected.stream.size()));
}

class ParallelWriteFailureTest : public WriterTest,
                                 public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ParallelWriteFailureTest, FailedWriteReportsThePathOnce) {
  files_.failWritesFrom = GetParam();
  // Random input keeps the output from shrinking, so index 32 is reached: 32 whole chunks come
  // first, then the short rest.
  const WriterOutcome outcome = DeflateWith({6, 4}, testing::RandomData(4 * kDeflateBlockSize));
  EXPECT_EQ(outcome.result, WriterResult::WriteFailed);
  ASSERT_TRUE(outcome.fileError.has_value());
  EXPECT_EQ(outcome.fileError->failure, FileFailure::CannotWrite);
  EXPECT_EQ(owner_.messages,
            (std::vector<Message>{{output_, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
  // The worker threads may have more blocks ready, but none of them may lead to another write.
  EXPECT_EQ(files_.writes.size(), GetParam() + 1);
  EXPECT_FALSE(testing::Exists(output_));
}

// The first chunk, one in the middle, and the short last one (random data grows a little).
INSTANTIATE_TEST_SUITE_P(FailingWrite, ParallelWriteFailureTest, ::testing::Values(0, 17, 32));

class CodecFailureTest : public WriterTest,
                         public ::testing::WithParamInterface<DeflateSettings> {};

TEST_P(CodecFailureTest, ReportsZlibsStatusOnce) {
  const WriterOutcome outcome = DeflateWith(GetParam(), testing::MixedData(3 * kDeflateBlockSize));
  EXPECT_EQ(outcome.result, WriterResult::CodecFailed);
  EXPECT_EQ(outcome.zlibStatus, Z_STREAM_ERROR);
  EXPECT_EQ(owner_.messages, std::vector<Message>{ZlibMessage(texts::kTextUnknownError)});
  // In blocks the stream's header is handed over before zlib refuses the level, so an output that
  // has been created must still be removed.
  EXPECT_FALSE(testing::Exists(output_));
}

// A level zlib refuses, in one pass and in blocks.
INSTANTIATE_TEST_SUITE_P(BadLevel, CodecFailureTest,
                         ::testing::Values(DeflateSettings{42, 0}, DeflateSettings{42, 3}));

TEST_F(WriterTest, LongerExistingOutputIsCutToTheResult) {
  // One hundred times longer than the result, so an output that was opened without being cut would
  // keep old bytes at its end.
  testing::WriteBytes(output_, testing::RandomData(100000));
  const Bytes data = testing::MixedData(1000);
  EXPECT_EQ(Inflate(testing::ZlibCompress(data)), WriterResult::Completed);
  EXPECT_EQ(testing::ReadBytes(output_), data);
}

// One report after each full buffer, counting zlib's totals so far.
TEST_F(WriterTest, ProgressIsReportedAfterEachFullBuffer) {
  const Bytes data = testing::MixedData(5 * kChunkSize + 100);
  const Bytes stream = testing::ZlibCompress(data);
  // Both directions go to the same path, so the second pass replaces the first one's file, and
  // each pass has a progress record of its own.
  for (const bool inflating : {true, false}) {
    const Bytes& block = inflating ? stream : data;
    testing::RecordingProgress progress;
    const WriterContext context{files_, owner_, "in.dat", &progress};
    // DeflateToFile is overloaded, and inside a conditional expression nothing selects an
    // overload. The cast does that.
    const Writer writer = inflating ? InflateToFile : static_cast<Writer>(DeflateToFile);
    EXPECT_EQ(
        writer({block.data(), static_cast<std::uint32_t>(block.size())}, output_.c_str(), context)
            .result,
        WriterResult::Completed);
    const std::size_t written = testing::ReadBytes(output_).size();
    // Inflating gives 82020 bytes, so five reports; the short last chunk gets none. ASSERT guards
    // the loop below, which relies on the entries.
    ASSERT_EQ(progress.advances.size(), written / kChunkSize) << inflating;
    for (std::size_t i = 0; i < progress.advances.size(); ++i) {
      const testing::Advance& advance = progress.advances[i];
      EXPECT_EQ(advance.outputDone, (i + 1) * kChunkSize);
      EXPECT_EQ(advance.inputLength, block.size());
      // The input position is limited but not fixed, because zlib may read ahead or hold data back
      // while a buffer fills.
      EXPECT_LE(advance.inputDone, block.size());
      if (i > 0) {
        EXPECT_GE(advance.inputDone, progress.advances[i - 1].inputDone);
      }
    }
  }
}

// In blocks: one report after each block written, with the input up to its end and the
// whole chunks that have reached the file.
TEST_F(WriterTest, ProgressIsReportedAfterEachBlock) {
  const Bytes data = testing::MixedData(3 * kDeflateBlockSize + 100, 4);
  testing::RecordingProgress progress;
  const WriterContext context{files_, owner_, "in.dat", &progress};
  EXPECT_EQ(DeflateToFile({data.data(), static_cast<std::uint32_t>(data.size())}, output_.c_str(),
                          context, {6, 3})
                .result,
            WriterResult::Completed);
  const std::uint64_t written = testing::ReadBytes(output_).size();
  // Three full blocks and one of 100 bytes.
  ASSERT_EQ(progress.advances.size(), 4u);
  for (std::size_t i = 0; i < progress.advances.size(); ++i) {
    const testing::Advance& advance = progress.advances[i];
    // The minimum matters for the last report, where four whole blocks would go past the end of
    // the data.
    EXPECT_EQ(advance.inputDone, std::min<std::uint64_t>((i + 1) * kDeflateBlockSize, data.size()));
    EXPECT_EQ(advance.inputLength, data.size());
    // Bytes that do not yet fill a chunk wait in the buffer and are not counted, so the last
    // report may stay below the final file size.
    EXPECT_EQ(advance.outputDone % kChunkSize, 0u);
    EXPECT_LE(advance.outputDone, written);
    if (i > 0) {
      EXPECT_GE(advance.outputDone, progress.advances[i - 1].outputDone);
    }
  }
}

}  // namespace
}  // namespace vellox
