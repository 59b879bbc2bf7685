// "-" as INPUT (standard input) and as OUTPUT (standard output) of expand and compress.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/standard_stream_files.h"
#include "res/message_catalog.h"
#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

using testing::Bytes;
using testing::RunCaptured;

// The length comes from the iterators, so zero bytes in binary data are kept.
std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class PipeTest : public ::testing::Test {
 protected:
  // Has to stand before file_, whose initializer asks it for a path.
  testing::TempDir dir_;
  std::string file_ = dir_.Path("file.bin");
  Bytes data_ = testing::MixedData(200000);
};

TEST_F(PipeTest, EachEndMayBeAStandardStream) {
  const Bytes stream = testing::ZlibCompress(data_);
  // The 0x20 filler bytes put the stream at the offset 00000020 that expand is given below; the 7
  // bytes after it must not reach the output.
  const Bytes hidden = testing::Concat({Bytes(0x20, 0x55), stream, Bytes(7, 0x99)});

  testing::CapturedRun run = RunCaptured({"compress", "-", "-"}, Text(data_));
  EXPECT_EQ(run.status, kExitCompleted);
  EXPECT_EQ(run.out, Text(stream));
  // Standard output carries the data here, so the completion message goes to standard error. With
  // -q, below, it is not printed at all.
  EXPECT_EQ(run.err, CatalogText(MessageId::Completed, Language::English) + "\n");

  run = RunCaptured({"expand", "-q", "-", "-", "00000020"}, Text(hidden));
  EXPECT_EQ(run.status, kExitCompleted);
  EXPECT_EQ(run.out, Text(data_));
  EXPECT_EQ(run.err, "");

  run = RunCaptured({"compress", "-", file_.c_str()}, Text(data_));
  EXPECT_EQ(run.status, kExitCompleted);
  EXPECT_EQ(testing::ReadBytes(file_), stream);
  EXPECT_EQ(run.out, "");

  testing::WriteBytes(file_, hidden);
  run = RunCaptured({"expand", file_.c_str(), "-", "00000020"});
  EXPECT_EQ(run.status, kExitCompleted);
  EXPECT_EQ(run.out, Text(data_));
}

TEST_F(PipeTest, FailureOnStandardOutputKeepsWhatWasWrittenAndExitsOne) {
  const Bytes stream = testing::ZlibCompress(data_);
  // Half of the compressed stream: expand decodes the beginning of the data and then runs out of
  // input.
  const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
  testing::WriteBytes(file_, cut);
  // Standard output sent to a regular file, as by "> out.bin": the file is not the run's
  // to delete.
  const std::string redirected = dir_.Path("out.bin");
  std::FILE* out = std::fopen(redirected.c_str(), "w+b");
  ASSERT_NE(out, nullptr);
  std::FILE* err = std::tmpfile();
  const char* args[] = {"expand", file_.c_str(), "-", "00000000"};
  EXPECT_EQ(DispatchCommandLine(args, out, err), kExitFailed);
  const std::string written = testing::ContentsAndClose(out);
  EXPECT_FALSE(written.empty());
  EXPECT_LT(written.size(), data_.size());
  // What got out before the failure has to be an exact beginning of the data.
  EXPECT_EQ(written, Text(data_).substr(0, written.size()));
  // Read again by its path, which shows that the failed run left the file in place with its bytes.
  EXPECT_EQ(Text(testing::ReadBytes(redirected)), written);
  const std::string message = testing::ContentsAndClose(err);
  EXPECT_EQ(message.find('\n'), message.size() - 1) << "one message: " << message;
}

TEST_F(PipeTest, BadInputOnStandardInputIsNamedAsDash) {
  const testing::CapturedRun run =
      RunCaptured({"expand", "-", file_.c_str(), "00000000"}, Text(Bytes(100, 0x41)));
  EXPECT_EQ(run.status, kExitFailed);
  // The low four bits of 0x41 are 1, where a zlib header needs method 8, so the header is refused
  // at offset 0 and no output file is left behind.
  EXPECT_EQ(run.err,
            CatalogText(MessageId::BadHeader, Language::English) + ": - (offset 0x00000000)\n");
  EXPECT_FALSE(testing::Exists(file_));
}

// Standard input larger than the limit is read one byte past it and no further: enough to
// refuse it, and no more of it held in memory.
TEST_F(PipeTest, StandardInputIsReadAtMostOneBytePastTheLimit) {
  struct LimitCase {
    std::uint64_t limit;
    std::size_t given;
    std::uint64_t read;
  };
  // With a limit of 10, both 100 and 11 given bytes read 11: the size one above the limit is what
  // tells too much from exactly enough, as 10 given bytes read 10.
  const LimitCase cases[] = {{10, 100, 11}, {10, 11, 11}, {10, 10, 10}, {70000, 200000, 70001}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.limit);
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fwrite(data_.data(), 1, c.given, in), c.given);
    // The write left the position at the end, and C requires a reposition between writing to a
    // stream and reading from it.
    std::rewind(in);
    StandardStreamFiles files(NativeFileSystem(), in, stdout, c.limit);
    const FileResult<InputFile> input = files.OpenInput("-");
    // Opening succeeds even beyond the limit; only the size shows that there was more.
    ASSERT_TRUE(input);
    EXPECT_EQ(input->Size(), c.read);
    // The position shows what was taken from the stream, not just what was kept of it.
    EXPECT_EQ(std::ftell(in), static_cast<long>(c.read));
    std::fclose(in);
  }
}

TEST_F(PipeTest, UnreadableStandardInputFailsTheRun) {
  // A stream opened only for writing serves as a standard input that gives no data.
  std::FILE* writeOnly = std::fopen(file_.c_str(), "wb");
  ASSERT_NE(writeOnly, nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const char* args[] = {"compress", "-", "-"};
  EXPECT_EQ(DispatchCommandLine(args, out, err, writeOnly), kExitFailed);
  std::fclose(writeOnly);
  EXPECT_EQ(testing::ContentsAndClose(out), "");
  // The C library of Windows reads a write-only stream as an empty one, which is then an
  // input that cannot be read; glibc reports the failed read. Either way a reason follows.
  const std::string message = testing::ContentsAndClose(err);
  const std::string cannotOpen = CatalogText(MessageId::OpenFailed, Language::English) + ": -: ";
  const std::string cannotRead = CatalogText(MessageId::ReadFailed, Language::English) + ": -: ";
  EXPECT_TRUE(message.starts_with(cannotOpen) || message.starts_with(cannotRead)) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << "one message: " << message;
}

TEST_F(PipeTest, DashWhereNoStreamCanGoIsAUsageError) {
  // The file and the standard input both hold a valid stream, so the dash is the only thing wrong
  // with these command lines.
  testing::WriteBytes(file_, testing::ZlibCompress(data_));
  const std::string folder = dir_.Path("streams");
  // The second value is the operand's name as the message has to print it.
  const std::pair<std::vector<const char*>, const char*> misuses[] = {
      {{"extract", file_.c_str(), "-"}, "DIR"},
      {{"extract", "-", folder.c_str()}, "INPUT"},
      {{"scan", "-"}, "INPUT"},
  };
  for (const auto& [args, operand] : misuses) {
    const testing::CapturedRun run = RunCaptured(args, Text(testing::ZlibCompress(data_)));
    EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    const std::string said =
        std::string("vellox: ") + operand + " cannot be \"-\" for this command\n";
    // rfind from position 0 matches only at the very start, so the rest of the usage text is left
    // open.
    EXPECT_EQ(run.err.rfind(said + "usage: vellox", 0), 0u) << run.err;
  }
  EXPECT_FALSE(testing::Exists(folder));
  // A dash taken for an ordinary name would leave an entry called "-" in the working directory.
  EXPECT_FALSE(testing::Exists("-"));
}

}  // namespace
}  // namespace vellox::cli
