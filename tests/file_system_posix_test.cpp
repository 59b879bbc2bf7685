// The POSIX layer's own guarantees, which POSIX does not give by itself.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert/file_system.h"
#include "convert/mapped_input_file.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;

// Each test gets its own TempDir and works on the native file system, either by direct open,
// delete and map calls or through a whole run of RunConversion. The direct tests check what is
// refused and what a mapped view reads once its file has been cut. The conversion tests compare
// the outcome and the exact list of messages, then look at which files are left.
// InputTruncatedMidRunTest builds on the same members. dir_ must stay declared before input_,
// whose initialiser uses it.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  FileSystem& files_ = NativeFileSystem();
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
};

// Every spelling of the held input is refused as output, and the input is unchanged.
TEST_F(PosixFileSystemTest, HeldInputIsRefusedUnderEveryName) {
  const Bytes content = testing::RandomData(3000);
  testing::WriteBytes(input_, content);
  // The system walks sub/../in.dat one step at a time, so without this folder that spelling would
  // fail as not found and prove nothing.
  std::filesystem::create_directory(dir_.Path("sub"));
  std::filesystem::create_symlink(input_, dir_.Path("link"));
  std::filesystem::create_hard_link(input_, dir_.Path("hard"));
  // This object has to outlive the loop, because the refusals depend on the input being held.
  const auto input = files_.OpenInputFile(input_.c_str());
  ASSERT_NE(input, nullptr);
  // No two of these strings are equal, nor is any equal to input_, so comparing paths would miss
  // them; the identity of the file has to decide.
  for (const std::string& alias :
       {dir_.Path("link"), dir_.Path("hard"), dir_.Path("sub/../in.dat"), dir_.Path("./in.dat")}) {
    EXPECT_EQ(files_.OpenOutputFile(alias.c_str()), nullptr) << alias;
    files_.DeleteOutputFile(alias.c_str());
    EXPECT_TRUE(testing::Exists(alias)) << alias;
  }
  // An open that emptied the file before noticing the clash would still return null, so the bytes
  // are compared too.
  EXPECT_EQ(testing::ReadBytes(input_), content);
}

// No write bit stands for the read-only attribute, which holds even for root.
TEST_F(PosixFileSystemTest, ReadOnlyFileIsNotOpenedForOutput) {
  testing::WriteBytes(input_, {4, 5, 6});
  // Mode 0444 has no write bit for anyone. The kernel lets root open such a file for writing all
  // the same, so the refusal cannot be left to the open call.
  ASSERT_EQ(chmod(input_.c_str(), 0444), 0);
  EXPECT_EQ(files_.OpenOutputFile(input_.c_str()), nullptr);
  EXPECT_EQ(testing::ReadBytes(input_), (Bytes{4, 5, 6}));
}

// A plain unlink would remove the fifo and the socket, since it asks only for write access to
// their folder.
TEST_F(PosixFileSystemTest, DevicesFifosAndSocketsAreNeverDeleted) {
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string socketPath = dir_.Path("socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves one byte for the terminating zero, which the zeroed address supplies
  // because copy appends none.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what creates the socket's name in the folder; nobody has to listen or connect for
  // this test.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const std::string& path :
       {std::string("/dev/null"), std::string("/dev/full"), fifo, socketPath}) {
    files_.DeleteOutputFile(path.c_str());
    EXPECT_TRUE(testing::Exists(path)) << path;
  }
  close(listener);
}

TEST_F(PosixFileSystemTest, FifoWithoutReaderFailsAtOnce) {
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // A blocking open for writing would wait here until a reader came, and the test would hang.
  EXPECT_EQ(files_.OpenOutputFile(fifo.c_str()), nullptr);
  // As input it opens without waiting for a writer, and cannot be mapped.
  const auto input = files_.OpenInputFile(fifo.c_str());
  ASSERT_NE(input, nullptr);
  MappedInputFile mapping;
  EXPECT_NE(mapping.Map(files_, *input, 0, 0, kPageReadOnly, kFileMapRead), 0);
}

// Unlinking the given path would remove only the link and leave the written data behind under its
// real name.
TEST_F(PosixFileSystemTest, DeletionThroughASymlinkRemovesTheFileThatWasWritten) {
  const std::string target = dir_.Path("target");
  testing::WriteBytes(target, {1, 2});
  std::filesystem::create_symlink(target, dir_.Path("link"));
  files_.DeleteOutputFile(dir_.Path("link").c_str());
  EXPECT_FALSE(testing::Exists(target));
}

TEST_F(PosixFileSystemTest, DevNullTakesOutputAndFullDiskRefusesIt) {
  testing::WriteBytes(input_, testing::MixedData(50000));
  testing::RecordingOwner owner;
  EXPECT_EQ(RunConversion({input_, "/dev/null", "", ConvertMode::Compress}, owner),
            ConversionOutcome::Completed);
  // Dropped so that the comparison below sees the messages of the second run alone.
  owner.messages.clear();
  // /dev/full opens normally but fails writes as a full disk does, so the error appears only once
  // data is written.
  EXPECT_EQ(RunConversion({input_, "/dev/full", "", ConvertMode::Compress}, owner),
            ConversionOutcome::WriterFailed);
  EXPECT_EQ(owner.messages, (std::vector<testing::Message>{
                                {"/dev/full", texts::kCaptionWriteFailed, MessageStyle::Warning}}));
  // A failed run must leave no partial output, yet that clean-up has to spare a device.
  EXPECT_TRUE(testing::Exists("/dev/full"));
  EXPECT_TRUE(testing::Exists("/dev/null"));
}

TEST_F(PosixFileSystemTest, ViewOfAShrunkFileReadsZerosInsteadOfFaulting) {
  testing::WriteBytes(input_, testing::RandomData(64 * 4096));
  const auto input = files_.OpenInputFile(input_.c_str());
  ASSERT_NE(input, nullptr);
  MappedInputFile mapping;
  ASSERT_EQ(mapping.Map(files_, *input, 0, 0, kPageReadOnly, kFileMapRead), 0);
  ASSERT_EQ(truncate(input_.c_str(), 4096), 0);
  // With 4096-byte pages the file now ends after page 0. This address is page 10, at byte 40960,
  // and the second read below is page 15, at byte 61440. Touching such pages normally raises
  // SIGBUS, and surviving one fault is not enough.
  const unsigned char* tail = mapping.BaseAddress() + 10 * 4096;
  EXPECT_EQ(tail[0], 0);
  EXPECT_EQ(tail[5 * 4096], 0);
  EXPECT_TRUE(mapping.Lost());
}

// No page is lost, so nothing faults; the view still has to own up.
TEST_F(PosixFileSystemTest, CutInsideTheLastPageMarksTheViewLost) {
  testing::WriteBytes(input_, testing::RandomData(3 * 4096 + 500, 5));
  const auto input = files_.OpenInputFile(input_.c_str());
  ASSERT_NE(input, nullptr);
  MappedInputFile mapping;
  ASSERT_EQ(mapping.Map(files_, *input, 0, 0, kPageReadOnly, kFileMapRead), 0);
  EXPECT_FALSE(mapping.Lost());
  // The size goes from 12788 to 12388 bytes, both inside page 3. Byte 12488, read next, lies past
  // the new end, where the system supplies zeros.
  ASSERT_EQ(truncate(input_.c_str(), 3 * 4096 + 100), 0);
  EXPECT_EQ(mapping.BaseAddress()[3 * 4096 + 200], 0);
  EXPECT_TRUE(mapping.Lost());
}

// Another process cuts the input while the run reads it: to nothing, which takes whole
// pages from under the view, or by a few bytes, which only zeros the end of its last page.
struct TruncationCase {
  const char* name;
  ConvertMode mode;
  // Clamped to the file's size by the test, so kEverything cuts to length 0 whatever the content
  // compresses to.
  std::size_t bytesRemoved;
};
constexpr std::size_t kEverything = SIZE_MAX;

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the fixture's own.
class InputTruncatedMidRunTest : public PosixFileSystemTest,
                                 public ::testing::WithParamInterface<TruncationCase> {};

TEST_P(InputTruncatedMidRunTest, EndsWithOneMessageAndNoOutput) {
  const std::string output = dir_.Path("out.bin");
  // A stream at offset 0 for Expand; the same file compresses for Compress.
  const Bytes content = testing::ZlibCompress(testing::RandomData(4 << 20));
  testing::WriteBytes(input_, content);
  const std::size_t removed = std::min(GetParam().bytesRemoved, content.size());
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // A partial cut must stay within the last page. A size of 4195600, for example, leaves 1296
  // bytes there with 4096-byte pages, so removing 100 passes; with fewer than 100 there the case
  // would stop here.
  ASSERT_TRUE(removed == content.size() || removed <= content.size() % pageSize);
  const auto cutTo = static_cast<off_t>(content.size() - removed);
  testing::RecordingOwner owner;
  testing::RecordingFileSystem files;
  // Acts for index 1 alone, so the cut happens once, in the middle of the run. A failed ASSERT in
  // here leaves only the lambda, and the run goes on.
  files.beforeWrite = [&](std::size_t index) {
    if (index != 1) return;
    const pid_t child = fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (child == 0) _exit(truncate(input_.c_str(), cutTo) == 0 ? 0 : 1);
    int status = 0;
    // Waiting makes sure that the cut is complete before the write goes ahead.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
  };
  EXPECT_EQ(RunConversion({input_, output, "00000000", GetParam().mode}, owner, files),
            ConversionOutcome::ReadFailed);
  EXPECT_EQ(
      owner.messages,
      (std::vector<testing::Message>{{input_, texts::kCaptionReadFailed, MessageStyle::Warning}}));
  EXPECT_FALSE(testing::Exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, InputTruncatedMidRunTest,
    ::testing::Values(TruncationCase{"ExpandCutToNothing", ConvertMode::Expand, kEverything},
                      TruncationCase{"CompressCutToNothing", ConvertMode::Compress, kEverything},
                      // Within the last page: nothing faults, the last bytes read as zeros.
                      TruncationCase{"ExpandCutInLastPage", ConvertMode::Expand, 100},
                      TruncationCase{"CompressCutInLastPage", ConvertMode::Compress, 100}),
    [](const ::testing::TestParamInfo<TruncationCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(PosixFileSystemTest, SizeOfFourGiBIsTooLarge) {
  const int fd = open(input_.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Makes a sparse file of 4294967296 bytes, one more than 32 bits can hold; cut to 32 bits, that
  // size would read as 0. The shift is done in off_t because it would overflow an int.
  ASSERT_EQ(ftruncate(fd, off_t{1} << 32), 0);
  close(fd);
  testing::RecordingOwner owner;
  EXPECT_EQ(RunConversion({input_, dir_.Path("out"), "00000000", ConvertMode::Expand}, owner),
            ConversionOutcome::TooLarge);
  EXPECT_EQ(
      owner.messages,
      (std::vector<testing::Message>{{input_, texts::kCaptionTooLarge, MessageStyle::Warning}}));
}

}  // namespace
}  // namespace vellox
