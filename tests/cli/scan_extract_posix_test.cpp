// Scanning and extracting on POSIX: the separator, links, an input that shrinks, and one
// larger than 4 GiB.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "core/files/file_system.h"
#include "core/scan/extract_manifest.h"
#include "core/scan/stream_extractor.h"
#include "core/scan/stream_scanner.h"
#include "res/message_texts.h"
#include "tests/support/captured_run.h"
#include "tests/support/recording.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

TEST(PosixOutputFolderTest, PathInFolderJoinsWithOneSlash) {
  EXPECT_EQ(PathInFolder("out", "00000010.bin"), "out/00000010.bin");
  EXPECT_EQ(PathInFolder("out/", "00000010.bin"), "out/00000010.bin");
  EXPECT_EQ(PathInFolder("/", "00000010.bin"), "/00000010.bin");
}

TEST(PosixOutputFolderTest, LinkThatLeadsNowhereExists) {
  testing::TempDir dir;
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("link"));
  EXPECT_TRUE(NativeFileSystem().Exists(dir.Path("link").c_str()));
}

class PosixShrinkingInputTest : public ::testing::Test {
 protected:
  // Streams of random data, so that a file of a few MiB has many pages to lose.
  void WriteStreams(unsigned count) {
    testing::Bytes file;
    for (unsigned i = 0; i < count; ++i) {
      file = testing::Concat({file, testing::ZlibCompress(testing::RandomData(1 << 18, i))});
    }
    testing::WriteBytes(input_, file);
  }
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  testing::RecordingOwner owner_;
};

class ShrinkAfterFirst final : public FoundStreamVisitor {
 public:
  explicit ShrinkAfterFirst(const std::string& path) : path_(path) {}
  bool Visit(const FoundStream&, InputBlock) override {
    if (++visits_ == 1) {
      EXPECT_EQ(truncate(path_.c_str(), 0), 0);
    }
    return true;
  }
  int visits_ = 0;

 private:
  std::string path_;
};

// The scan must not pass off the zeros of the lost pages as the file's bytes.
TEST_F(PosixShrinkingInputTest, ScanOfAShrunkInputFails) {
  WriteStreams(4);
  ShrinkAfterFirst visitor(input_);
  EXPECT_EQ(ScanInputFile(input_.c_str(), {}, visitor, owner_), ScanOutcome::ReadFailed);
  EXPECT_EQ(visitor.visits_, 1);
  EXPECT_EQ(
      owner_.messages,
      (std::vector<testing::Message>{{input_, texts::kCaptionReadFailed, MessageStyle::Warning}}));
}

class RecordingLog final : public ExtractionLog {
 public:
  void Written(const std::string& path, const FoundStream&) override { written.push_back(path); }
  std::vector<std::string> written;
};

TEST_F(PosixShrinkingInputTest, ExtractOfAShrunkInputStopsAndLeavesNoPartialFile) {
  WriteStreams(2);
  const std::string folder = dir_.Path("out");
  testing::RecordingFileSystem files;
  files.beforeWrite = [&](std::size_t index) {
    if (index == 1) {
      ASSERT_EQ(truncate(input_.c_str(), 0), 0);
    }
  };
  RecordingLog log;
  EXPECT_FALSE(ExtractStreams({input_, folder, 1, false}, log, owner_, files));
  EXPECT_EQ(
      owner_.messages,
      (std::vector<testing::Message>{{input_, texts::kCaptionReadFailed, MessageStyle::Warning}}));
  EXPECT_TRUE(log.written.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A run that ends early writes no manifest: one from an earlier run stays as it was.
TEST_F(PosixShrinkingInputTest, ExtractOfAShrunkInputLeavesTheManifestThereAsItWas) {
  WriteStreams(2);
  const std::string folder = dir_.Path("out");
  std::filesystem::create_directories(folder);
  const std::string manifest = PathInFolder(folder, kManifestName);
  const testing::Bytes earlier = {'{', '}', '\n'};
  testing::WriteBytes(manifest, earlier);
  testing::RecordingFileSystem files;
  files.beforeWrite = [&](std::size_t index) {
    if (index == 1) {
      ASSERT_EQ(truncate(input_.c_str(), 0), 0);
    }
  };
  RecordingLog log;
  EXPECT_FALSE(ExtractStreams({input_, folder, 1, false}, log, owner_, files));
  EXPECT_EQ(testing::ReadBytes(manifest), earlier);
}

constexpr std::uint64_t kStreamOffset = (std::uint64_t{1} << 32) + 100;
constexpr std::uint64_t kFileSize = (std::uint64_t{1} << 32) + 4096;

// A sparse file of 4 GiB and a few KiB of zeros, with one stream 100 bytes past 4 GiB:
// only its end takes room on the disk.
class PosixFileBeyondFourGiBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int fd = open(input_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const bool sized = ftruncate(fd, static_cast<off_t>(kFileSize)) == 0;
    const int sizeError = errno;
    const bool written =
        sized && pwrite(fd, stream_.data(), stream_.size(), static_cast<off_t>(kStreamOffset)) ==
                     static_cast<ssize_t>(stream_.size());
    close(fd);
    if (!sized)
      GTEST_SKIP() << "the file system refuses a sparse file of 4 GiB: "
                   << std::strerror(sizeError);
    ASSERT_TRUE(written) << std::strerror(errno);
  }

  testing::TempDir dir_;
  std::string input_ = dir_.Path("large.dat");
  testing::Bytes data_ = testing::MixedData(3000);
  testing::Bytes stream_ = testing::ZlibCompress(data_);
};

class FoundOffsets final : public FoundStreamVisitor {
 public:
  bool Visit(const FoundStream& stream, InputBlock block) override {
    found.push_back({stream.offset, stream.compressedLength});
    EXPECT_EQ(block.length, kFileSize);
    return true;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
};

// The zeros hold no candidate, so the scan does no work but look: the judge meets only
// the one stream, and zlib is never called. Several threads, as the commands scan, share
// the look at the zeros.
TEST_F(PosixFileBeyondFourGiBTest, ScanFindsTheStreamAfterTheZerosWithoutWorkOnThem) {
  FileResult<InputFile> file = NativeFileSystem().OpenInput(input_.c_str());
  ASSERT_TRUE(file);
  FileResult<InputView> view = file->MapWhole();
  ASSERT_TRUE(view);
  FoundOffsets visitor;
  const ScanResult result = ScanBlock({view->Data(), view->Size(), &*view}, {.jobs = 4}, visitor);
  EXPECT_EQ(result.status, ScanStatus::Completed);
  EXPECT_EQ(
      visitor.found,
      (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{kStreamOffset, stream_.size()}}));
  EXPECT_EQ(result.work.inflateCalls, 0u);
  EXPECT_LT(result.work.judged, 4 * data_.size());
}

TEST_F(PosixFileBeyondFourGiBTest, ScanListsAndExtractNamesTheOffsetInSixteenDigits) {
  const std::string size = std::to_string(stream_.size());
  const testing::CapturedRun listed = testing::RunCaptured({"scan", input_.c_str()});
  EXPECT_EQ(listed.status, cli::kExitCompleted) << listed.err;
  EXPECT_EQ(listed.out, "0000000100000064 format=zlib compressed=" + size +
                            " decompressed=3000 level=2 window=32768\n");
  const testing::CapturedRun json = testing::RunCaptured({"scan", "--json", input_.c_str()});
  EXPECT_EQ(json.out.find("{\"offset\":\"0000000100000064\","), 0u) << json.out;

  const std::string folder = dir_.Path("out");
  const testing::CapturedRun extracted =
      testing::RunCaptured({"extract", input_.c_str(), folder.c_str()});
  EXPECT_EQ(extracted.status, cli::kExitCompleted) << extracted.err;
  const std::string written = PathInFolder(folder, "0000000100000064.bin");
  EXPECT_EQ(extracted.out, written + "\n");
  EXPECT_EQ(testing::ReadBytes(written), data_);
}

}  // namespace
}  // namespace vellox
