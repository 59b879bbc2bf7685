// Scanning and extracting on POSIX: the separator, links, and an input that shrinks.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "convert/file_system.h"
#include "convert/stream_extractor.h"
#include "convert/stream_scanner.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

// A slash is added only when the folder does not already end in one, so the root "/" gives
// "/00000010.bin" and not a path with two slashes.
TEST(PosixOutputFolderTest, PathInFolderJoinsWithOneSlash) {
  EXPECT_EQ(PathInFolder("out", "00000010.bin"), "out/00000010.bin");
  EXPECT_EQ(PathInFolder("out/", "00000010.bin"), "out/00000010.bin");
  EXPECT_EQ(PathInFolder("/", "00000010.bin"), "/00000010.bin");
}

TEST(PosixOutputFolderTest, LinkThatLeadsNowhereExists) {
  testing::TempDir dir;
  // The target is never created, so a check that follows the link would find nothing; Exists has
  // to answer for the link itself.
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
  // Built from dir_, so dir_ has to stay declared above it.
  std::string input_ = dir_.Path("in.dat");
  testing::RecordingOwner owner_;
};

// Empties the scanned file during the first visit and returns true, so that the scan goes on into
// pages that are gone.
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
  // The stream found before the cut is reported; the three behind it must not be.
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
    // Index 1 is the second write: one write has already gone through when the input is emptied,
    // so there is a partial output to remove.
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
  // is_empty throws for a missing path, so this also needs the folder to have been created.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace vellox
