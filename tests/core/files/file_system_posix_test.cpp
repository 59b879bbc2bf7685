// The POSIX layer's own guarantees, which POSIX does not give by itself.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "core/codec/conversion.h"
#include "core/codec/stream_writers.h"
#include "core/files/file_system.h"
#include "core/files/file_system_posix.h"
#include "res/message_catalog.h"
#include "res/message_texts.h"
#include "tests/support/captured_run.h"
#include "tests/support/output_path_test.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;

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
  std::filesystem::create_directory(dir_.Path("sub"));
  std::filesystem::create_symlink(input_, dir_.Path("link"));
  std::filesystem::create_hard_link(input_, dir_.Path("hard"));
  const FileResult<InputFile> input = files_.OpenInput(input_.c_str());
  ASSERT_TRUE(input);
  for (const std::string& alias :
       {dir_.Path("link"), dir_.Path("hard"), dir_.Path("sub/../in.dat"), dir_.Path("./in.dat")}) {
    const FileResult<OutputFile> output = files_.CreateOutput(alias.c_str());
    ASSERT_FALSE(output) << alias;
    EXPECT_EQ(output.Error().failure, FileFailure::NamesTheInput) << alias;
    EXPECT_TRUE(testing::Exists(alias)) << alias;
  }
  EXPECT_EQ(testing::ReadBytes(input_), content);
}

// No write bit stands for the read-only attribute, which holds even for root.
TEST_F(PosixFileSystemTest, ReadOnlyFileIsNotOpenedForOutput) {
  testing::WriteBytes(input_, {4, 5, 6});
  ASSERT_EQ(chmod(input_.c_str(), 0444), 0);
  const FileResult<OutputFile> output = files_.CreateOutput(input_.c_str());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.Error().failure, FileFailure::CannotCreate);
  EXPECT_EQ(output.Error().systemCode, EACCES);
  EXPECT_EQ(testing::ReadBytes(input_), (Bytes{4, 5, 6}));
}

TEST_F(PosixFileSystemTest, MissingFileIsNamedInTheSystemsWords) {
  const FileResult<InputFile> input = files_.OpenInput(dir_.Path("game.dat").c_str());
  ASSERT_FALSE(input);
  EXPECT_EQ(input.Error().systemCode, ENOENT);
  EXPECT_EQ(SystemErrorText(input.Error().systemCode), "No such file or directory");
}

// Devices, fifos and sockets take what they can and are never removed when given up.
TEST_F(PosixFileSystemTest, OutputsThatAreNotRegularFilesAreNeverRemoved) {
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifoReader, 0);
  const std::string socketPath = dir_.Path("socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const std::string& path :
       {std::string("/dev/null"), std::string("/dev/full"), fifo, socketPath}) {
    { const FileResult<OutputFile> output = files_.CreateOutput(path.c_str()); }
    EXPECT_TRUE(testing::Exists(path)) << path;
  }
  close(listener);
  close(fifoReader);
}

TEST_F(PosixFileSystemTest, FifoWithoutReaderFailsAtOnce) {
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const FileResult<OutputFile> output = files_.CreateOutput(fifo.c_str());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.Error().systemCode, ENXIO);
  // As input it is refused at once, without waiting for a writer: it has no length.
  const FileResult<InputFile> input = files_.OpenInput(fifo.c_str());
  ASSERT_FALSE(input);
  EXPECT_EQ(input.Error().failure, FileFailure::CannotRead);
}

// A pipe's bytes have no length to map: a run refuses them instead of taking them as empty
// (replace then put an empty stream in the slot and reported success).
TEST_F(PosixFileSystemTest, InputsWithoutALengthAreRefusedNotReadAsEmpty) {
  const Bytes stream = testing::ZlibCompress(testing::MixedData(5000));
  testing::WriteBytes(input_, stream);
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string waiting = "bytes waiting in the pipe";
  ASSERT_EQ(write(writer, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  const std::string output = dir_.Path("out.dat");

  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    const FileResult<InputFile> input = files_.OpenInput(path.c_str());
    ASSERT_FALSE(input) << path;
    EXPECT_EQ(input.Error().failure, FileFailure::CannotRead) << path;
  }
  const std::vector<std::vector<const char*>> commandLines = {
      {"replace", input_.c_str(), "00000000", fifo.c_str(), output.c_str()},
      {"expand", fifo.c_str(), output.c_str(), "00000000"},
      {"compress", fifo.c_str(), output.c_str()},
  };
  for (const std::vector<const char*>& args : commandLines) {
    SCOPED_TRACE(args[0]);
    const testing::CapturedRun run = testing::RunCaptured(args);
    EXPECT_EQ(run.status, cli::kExitFailed);
    EXPECT_EQ(run.err, CatalogText(MessageId::ReadFailed, Language::English) + ": " + fifo + ": " +
                           CatalogText(MessageId::NotRegularFile, Language::English) + "\n");
    EXPECT_FALSE(testing::Exists(output));
  }
  EXPECT_EQ(testing::ReadBytes(input_), stream);
  close(writer);
  close(reader);
}

// A reader that never reads fills the pipe; the run gives up after the wait instead of
// hanging (the alarm ends the test if it hangs).
TEST_F(PosixFileSystemTest, FifoWhoseReaderNeverReadsFailsAsAWrite) {
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Incompressible, so Compress writes far more than a pipe holds.
  testing::WriteBytes(input_, testing::RandomData(4 << 20));
  PosixFileSystem files(std::chrono::milliseconds(100));
  testing::RecordingOwner owner;
  alarm(60);
  EXPECT_EQ(RunConversion({input_, fifo, "", ConvertMode::Compress}, owner, files),
            ConversionOutcome::WriterFailed);
  alarm(0);
  EXPECT_EQ(
      owner.messages,
      (std::vector<testing::Message>{{fifo, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
  EXPECT_TRUE(testing::Exists(fifo));
  close(reader);
}

// A file the run creates has the umask's mode bits, read-only ones included: it is still
// the run's to write, and to remove after a failure.
TEST_F(PosixFileSystemTest, OutputCreatedUnderAReadOnlyUmaskIsWrittenOrRemoved) {
  const Bytes payload = testing::MixedData(40000);
  Bytes broken = testing::ZlibCompress(payload);
  broken.back() ^= 0x01;
  const std::string good = dir_.Path("good.bin");
  const std::string bad = dir_.Path("bad.bin");
  const mode_t previous = umask(0222);
  testing::WriteBytes(input_, testing::ZlibCompress(payload));
  testing::RecordingOwner owner;
  const ConversionOutcome completed =
      RunConversion({input_, good, "00000000", ConvertMode::Expand}, owner);
  testing::WriteBytes(dir_.Path("broken.dat"), broken);
  const ConversionOutcome failed =
      RunConversion({dir_.Path("broken.dat"), bad, "00000000", ConvertMode::Expand}, owner);
  umask(previous);
  EXPECT_EQ(completed, ConversionOutcome::Completed);
  EXPECT_EQ(testing::ReadBytes(good), payload);
  EXPECT_EQ(failed, ConversionOutcome::WriterFailed);
  EXPECT_FALSE(testing::Exists(bad));
  ASSERT_EQ(owner.messages.size(), 2u);
  EXPECT_EQ(owner.messages[1].caption, texts::kCaptionZlib);
}

// Given up, an output leaves its name as it was: the file a link leads to keeps its bytes,
// and a file that someone else put at the path meanwhile is theirs.
TEST_F(PosixFileSystemTest, GivingUpAnOutputLeavesWhatIsAtItsNameAlone) {
  const std::string target = dir_.Path("target");
  testing::WriteBytes(target, {1, 2});
  std::filesystem::create_symlink(target, dir_.Path("link"));
  { const FileResult<OutputFile> output = files_.CreateOutput(dir_.Path("link").c_str()); }
  EXPECT_EQ(testing::ReadBytes(target), (Bytes{1, 2}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path("link")));

  const std::string path = dir_.Path("out.bin");
  FileResult<OutputFile> output = files_.CreateOutput(path.c_str());
  ASSERT_TRUE(output);
  testing::WriteBytes(path, {'n', 'e', 'w'});
  output.Take().reset();
  EXPECT_EQ(testing::ReadBytes(path), (Bytes{'n', 'e', 'w'}));
}

TEST_F(PosixFileSystemTest, ViewOfAShrunkFileReadsZerosInsteadOfFaulting) {
  testing::WriteBytes(input_, testing::RandomData(64 * 4096));
  FileResult<InputFile> input = files_.OpenInput(input_.c_str());
  ASSERT_TRUE(input);
  const FileResult<InputView> view = input->MapWhole();
  ASSERT_TRUE(view);
  ASSERT_EQ(truncate(input_.c_str(), 4096), 0);
  const unsigned char* tail = view->Data() + 10 * 4096;
  EXPECT_EQ(tail[0], 0);
  EXPECT_EQ(tail[5 * 4096], 0);
  EXPECT_TRUE(view->Lost());
}

// Released pages come back from the file when read again: neither the view nor the file
// may lose a byte, whether the range starts, ends or lies inside a page.
TEST_F(PosixFileSystemTest, ReleasedPagesReadTheSameAgain) {
  const Bytes content = testing::RandomData(16 * 4096 + 700, 9);
  testing::WriteBytes(input_, content);
  FileResult<InputFile> input = files_.OpenInput(input_.c_str());
  ASSERT_TRUE(input);
  const FileResult<InputView> view = input->MapWhole();
  ASSERT_TRUE(view);
  ASSERT_TRUE(std::equal(content.begin(), content.end(), view->Data()));
  const struct {
    std::uint64_t from, count;
  } ranges[] = {{0, content.size()}, {100, 3 * 4096}, {5 * 4096, 4096}, {15 * 4096 + 10, 4096}};
  for (const auto& range : ranges) {
    view->ReleasePages(view->Data() + range.from, range.count);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), view->Data())) << range.from;
  }
  EXPECT_FALSE(view->Lost());
  EXPECT_EQ(testing::ReadBytes(input_), content);
}

// No page is lost, so nothing faults; the view still has to own up.
TEST_F(PosixFileSystemTest, CutInsideTheLastPageMarksTheViewLost) {
  testing::WriteBytes(input_, testing::RandomData(3 * 4096 + 500, 5));
  FileResult<InputFile> input = files_.OpenInput(input_.c_str());
  ASSERT_TRUE(input);
  const FileResult<InputView> view = input->MapWhole();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->Lost());
  ASSERT_EQ(truncate(input_.c_str(), 3 * 4096 + 100), 0);
  EXPECT_EQ(view->Data()[3 * 4096 + 200], 0);
  EXPECT_TRUE(view->Lost());
}

// The handler steps aside for a SIGBUS that is not about its view; the next view must
// bring it back, or a later shrink ends the process. Run in a child, which may die.
TEST_F(PosixFileSystemTest, BusHandlerComesBackAfterAForeignFault) {
  const Bytes content = testing::RandomData(64 * 4096);
  testing::WriteBytes(input_, content);
  const pid_t child = fork();
  if (child == 0) {
    {
      FileResult<InputFile> first = files_.OpenInput(input_.c_str());
      if (!first || !first->MapWhole()) _exit(2);
    }
    // Not a fault in any view: the handler puts back the one it found, and returns.
    raise(SIGBUS);
    FileResult<InputFile> input = files_.OpenInput(input_.c_str());
    const FileResult<InputView> view = input->MapWhole();
    if (!view || truncate(input_.c_str(), 0) != 0) _exit(2);
    const bool zeros = view->Data()[20 * 4096] == 0;
    _exit(zeros && view->Lost() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Another process cuts the input while the run reads it: to nothing, which takes whole
// pages from under the view, or by a few bytes, which only zeros the end of its last page.
struct TruncationCase {
  const char* name;
  ConvertMode mode;
  std::size_t bytesRemoved;
  unsigned blockThreads = 0;  // Compress in blocks on this many threads
};
constexpr std::size_t kEverything = SIZE_MAX;

class InputTruncatedMidRunTest : public PosixFileSystemTest,
                                 public ::testing::WithParamInterface<TruncationCase> {};

TEST_P(InputTruncatedMidRunTest, EndsWithOneMessageAndNoOutput) {
  const std::string output = dir_.Path("out.bin");
  // A stream at offset 0 for Expand; the same file compresses for Compress.
  const Bytes content = testing::ZlibCompress(testing::RandomData(4 << 20));
  testing::WriteBytes(input_, content);
  const std::size_t removed = std::min(GetParam().bytesRemoved, content.size());
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_TRUE(removed == content.size() || removed <= content.size() % pageSize);
  const auto cutTo = static_cast<off_t>(content.size() - removed);
  testing::RecordingOwner owner;
  testing::RecordingFileSystem files;
  files.beforeWrite = [&](std::size_t index) {
    if (index != 1) return;
    const pid_t child = fork();
    if (child == 0) _exit(truncate(input_.c_str(), cutTo) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
  };
  EXPECT_EQ(RunConversion({input_, output, "00000000", GetParam().mode}, owner, files,
                          /*progress=*/nullptr, {.blockThreads = GetParam().blockThreads}),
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
                      TruncationCase{"CompressCutInLastPage", ConvertMode::Compress, 100},
                      // Blocks already deflated ahead of the writer, others still to come.
                      TruncationCase{"BlocksCutToNothing", ConvertMode::Compress, kEverything, 4},
                      TruncationCase{"BlocksCutInLastPage", ConvertMode::Compress, 100, 4}),
    [](const ::testing::TestParamInfo<TruncationCase>& param) {
      return std::string(param.param.name);
    });

// A running program cannot be opened for writing (ETXTBSY), even by root, but its folder
// would let it be unlinked: a run that never opened it must not delete it.
TEST_F(PosixFileSystemTest, OutputThatCannotBeOpenedIsNeverDeleted) {
  testing::WriteBytes(input_, testing::ZlibCompress(testing::MixedData(1000)));
  const std::string program = dir_.Path("program");
  std::filesystem::copy_file("/bin/sleep", program);
  const Bytes programBytes = testing::ReadBytes(program);
  int started[2];
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
    const char failed = 1;
    _exit(write(started[1], &failed, 1) == 1 ? 127 : 126);
  }
  // The write end closes on a successful exec; a failed one writes a byte first.
  close(started[1]);
  char failed;
  const ssize_t reported = read(started[0], &failed, 1);
  close(started[0]);
  if (reported != 0) {
    waitpid(child, nullptr, 0);
    GTEST_SKIP() << "programs cannot run from " << dir_.Root();
  }

  testing::ExpectEachModeEndsWith(input_, program, ConversionOutcome::WriterFailed,
                                  {program, texts::kCaptionCreateFailed, MessageStyle::Warning});
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(testing::ReadBytes(program), programBytes);
}

// The largest file there is, mapped whole: an offset that leaves the last two bytes
// reaches the header test and the inflater, and nothing beyond the end is read.
TEST_F(PosixFileSystemTest, LastTwoBytesOfTheLargestFileReachTheInflater) {
  testing::WriteSparseFile(input_, (std::uint64_t{1} << 32) - 1);
  const std::string output = dir_.Path("out.bin");
  testing::RecordingOwner owner;
  EXPECT_EQ(RunConversion({input_, output, "FFFFFFFD", ConvertMode::Expand}, owner),
            ConversionOutcome::WriterFailed);
  // The two zero bytes pass the header test; zlib then finds no method in them.
  EXPECT_EQ(owner.messages,
            (std::vector<testing::Message>{
                {"unknown compression method", texts::kCaptionZlib, MessageStyle::Warning}}));
  EXPECT_FALSE(testing::Exists(output));
}

// A real full disk in a child process: a file size limit with SIGXFSZ ignored, so that a
// write fails with EFBIG, or a small tmpfs that fills up (ENOSPC), mounted in a mount
// namespace of the child's own.
struct FullDiskCase {
  const char* name;
  ConvertMode mode;
  // Prepares the child to write into `folder`; false when this system cannot.
  bool (*fillUp)(const std::string& folder);
};

bool LimitFileSize(const std::string&) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{3 * kChunkSize + 1000, 3 * kChunkSize + 1000};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool MountSmallTmpfs(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) {
    // Without privileges, a user namespace of its own can still mount a tmpfs.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  // Keep the mount from propagating out of the child's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

class FullDiskTest : public PosixFileSystemTest,
                     public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, FailsWithOneMessageAndDeletesThePartialOutput) {
  const std::string folder = dir_.Path("small");
  std::filesystem::create_directory(folder);
  const std::string output = folder + "/out.bin";
  // Either mode writes well over 64 KiB: incompressible data compressed, or its stream expanded.
  const Bytes data = testing::RandomData(300000);
  const Bytes content = GetParam().mode == ConvertMode::Expand ? testing::ZlibCompress(data) : data;
  testing::WriteBytes(input_, content);

  // The child reports its outcome, its messages and whether the output survived, in lines.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string lines = "unprepared\n";
    if (GetParam().fillUp(folder)) {
      testing::RecordingOwner owner;
      const ConversionOutcome outcome =
          RunConversion({input_, output, "00000000", GetParam().mode}, owner);
      lines = std::to_string(static_cast<int>(outcome)) + "\n" +
              (testing::Exists(output) ? "left\n" : "gone\n");
      for (const auto& message : owner.messages)
        lines += message.caption + "\n" + message.text + "\n";
    }
    _exit(write(report[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0
                                                                                             : 1);
  }
  close(report[1]);
  std::string lines;
  char buffer[4096];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    lines.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  if (lines == "unprepared\n") GTEST_SKIP() << "this system cannot fill up a disk for the test";

  const std::string expected = std::to_string(static_cast<int>(ConversionOutcome::WriterFailed)) +
                               "\ngone\n" + texts::kCaptionWriteFailed + "\n" + output + "\n";
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(testing::ReadBytes(input_), content);
  EXPECT_FALSE(testing::Exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullDiskTest,
    ::testing::Values(
        FullDiskCase{"ExpandOverFileSizeLimit", ConvertMode::Expand, LimitFileSize},
        FullDiskCase{"CompressOverFileSizeLimit", ConvertMode::Compress, LimitFileSize},
        FullDiskCase{"ExpandIntoFullTmpfs", ConvertMode::Expand, MountSmallTmpfs},
        FullDiskCase{"CompressIntoFullTmpfs", ConvertMode::Compress, MountSmallTmpfs}),
    [](const ::testing::TestParamInfo<FullDiskCase>& param) {
      return std::string(param.param.name);
    });

// The input shrinks between the size test and the mapping, which would then cover less
// than the size that the offset was checked against: the run must not read beyond it.
TEST_F(PosixFileSystemTest, InputThatShrinksBeforeTheMappingCannotBeRead) {
  testing::RecordingFileSystem files;
  files.beforeMap = [&] {
    std::filesystem::resize_file(input_, std::filesystem::file_size(input_) - 20000);
  };
  for (ConvertMode mode : {ConvertMode::Expand, ConvertMode::Compress}) {
    testing::WriteBytes(input_, testing::ZlibCompress(testing::RandomData(60000)));
    testing::RecordingOwner owner;
    EXPECT_EQ(RunConversion({input_, dir_.Path("out.bin"), "00000000", mode}, owner, files),
              ConversionOutcome::ReadFailed);
    EXPECT_EQ(owner.messages, (std::vector<testing::Message>{
                                  {input_, texts::kCaptionReadFailed, MessageStyle::Warning}}));
    EXPECT_EQ(files.outputOpens, 0);
  }
}

// Paths longer than the dialog's 520-byte fields are used whole; cut, they would name
// other files, which here hold another stream and lie where the output would go.
TEST_F(PosixFileSystemTest, CommandLineUsesLongPathsWhole) {
  const auto longFolder = [&](char letter) {
    const std::string part(200, letter);
    const std::string folder = dir_.Path(part + "/" + part + "/" + part);
    std::filesystem::create_directories(folder);
    return folder;
  };
  const std::string input = longFolder('i') + "/in.dat";
  const std::string output = longFolder('o') + "/out.bin";
  ASSERT_GT(input.size(), 600u);
  ASSERT_GT(output.size(), 600u);
  const Bytes payload = testing::MixedData(5000);
  testing::WriteBytes(input, testing::ZlibCompress(payload));
  const std::string cutInput = input.substr(0, 519);
  const std::string cutOutput = output.substr(0, 519);
  testing::WriteBytes(cutInput, testing::ZlibCompress(testing::MixedData(10, 7)));

  const testing::CapturedRun run =
      testing::RunCaptured({"expand", input.c_str(), output.c_str(), "00000000"});
  EXPECT_EQ(run.status, cli::kExitCompleted) << run.err;
  EXPECT_EQ(testing::ReadBytes(output), payload);
  EXPECT_FALSE(testing::Exists(cutOutput));
}

std::string TheInputThroughSymlink(const testing::TempDir& dir) {
  std::filesystem::create_symlink(dir.Path("in.dat"), dir.Path("link"));
  return dir.Path("link");
}
std::string ReadOnlyFile(const testing::TempDir& dir) {
  const std::string path = dir.Path("read-only");
  testing::WriteBytes(path, {'k', 'e', 'e', 'p'});
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  return path;
}
std::string DevNull(const testing::TempDir&) { return "/dev/null"; }
std::string DevFull(const testing::TempDir&) { return "/dev/full"; }
std::string FifoWithoutReader(const testing::TempDir& dir) {
  const std::string path = dir.Path("fifo");
  EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
  return path;
}
std::string SymlinkToDevFull(const testing::TempDir& dir) {
  std::filesystem::create_symlink("/dev/full", dir.Path("link"));
  return dir.Path("link");
}

using testing::OutputPathCase;
using testing::OutputPathTest;

// Devices and fifos take what they can and are never removed; a fifo never makes the run
// wait. (Wine run as root writes through the read-only attribute, which Windows refuses, so
// the read-only file is a case of this layer only.)
INSTANTIATE_TEST_SUITE_P(
    Posix, OutputPathTest,
    ::testing::Values(OutputPathCase{"ReadOnlyFile", ReadOnlyFile, ConversionOutcome::WriterFailed,
                                     texts::kCaptionCreateFailed},
                      OutputPathCase{"TheInputThroughSymlink", TheInputThroughSymlink,
                                     ConversionOutcome::WriterFailed, texts::kCaptionCreateFailed},
                      OutputPathCase{"DevNull", DevNull, ConversionOutcome::Completed, nullptr},
                      OutputPathCase{"DevFull", DevFull, ConversionOutcome::WriterFailed,
                                     texts::kCaptionWriteFailed},
                      OutputPathCase{"SymlinkToDevFull", SymlinkToDevFull,
                                     ConversionOutcome::WriterFailed, texts::kCaptionWriteFailed},
                      OutputPathCase{"FifoWithoutReader", FifoWithoutReader,
                                     ConversionOutcome::WriterFailed, texts::kCaptionCreateFailed}),
    testing::OutputPathCaseName);

// The replacement keeps the permissions of the file it replaces, and a link stays a link:
// the file it leads to is the one replaced.
TEST(PosixReplacementTest, KeepsPermissionsAndReplacesThroughLinks) {
  testing::TempDir dir;
  const std::string target = dir.Path("game.dat");
  testing::WriteBytes(target, Bytes(50, 'o'));
  chmod(target.c_str(), 0640);
  const std::string link = dir.Path("link.dat");
  std::filesystem::create_symlink(target, link);
  FileResult<OutputFile> output = NativeFileSystem().CreateReplacement(link.c_str());
  ASSERT_TRUE(output);
  const Bytes replacement(20, 'n');
  ASSERT_FALSE(output->Write(replacement.data(), 20));
  ASSERT_FALSE(output->Commit());
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::ReadBytes(target), replacement);
}

}  // namespace
}  // namespace vellox
