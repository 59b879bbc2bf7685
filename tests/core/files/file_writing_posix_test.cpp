// How the POSIX layer writes files: whole or not at all, synced, in place without losing
// what the replaced file carried or what another writer changed, at any path length.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/file_system.h"
#include "core/files/file_system_posix.h"
#include "core/replace/stream_replacement.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::vector<std::string> Entries(const testing::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<FileError> WriteAndCommit(OutputFile& output, const Bytes& bytes) {
  if (auto error = output.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
    return error;
  return output.Commit();
}

// Runs `body` in a child process and returns its wait status; the child ends with the
// body's result unless a signal ends it first.
int StatusOfChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// What a child found, sent back whole through a pipe.
struct ChildError {
  int failure = -1;  // -1: no error
  int systemCode = 0;
};

ChildError ErrorInChild(const std::function<std::optional<FileError>()>& body) {
  int report[2];
  if (pipe(report) != 0) return {-2, errno};
  const int status = StatusOfChild([&] {
    close(report[0]);
    const std::optional<FileError> error = body();
    const ChildError found =
        error ? ChildError{static_cast<int>(error->failure), error->systemCode} : ChildError{};
    return write(report[1], &found, sizeof found) == sizeof found ? 0 : 1;
  });
  close(report[1]);
  ChildError found{-3, status};
  if (read(report[0], &found, sizeof found) != sizeof found) found = {-3, status};
  close(report[0]);
  return found;
}

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(kNobody) == 0;
}

// --- Outputs whole or not at all, for each kind of temporary file.

class WholeOutputTest : public ::testing::TestWithParam<TemporaryFiles> {
 protected:
  PosixFileSystem files_{kDefaultWriteWait, GetParam()};
  testing::TempDir dir_;
  std::string path_ = dir_.Path("out.bin");
  Bytes old_ = Bytes(5000, 'o');
  Bytes new_ = Bytes(300, 'n');
};

// While it is written and after it is given up, the name holds the old file, whole, and
// nothing else is in the folder but what a named temporary needs while it lives.
TEST_P(WholeOutputTest, AnOutputGivenUpLeavesTheOldFileUntouched) {
  WriteBytes(path_, old_);
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  {
    FileResult<OutputFile> output = files_.CreateOutput(path_.c_str());
    ASSERT_TRUE(output);
    ASSERT_FALSE(output->Write(new_.data(), static_cast<std::uint32_t>(new_.size())));
    EXPECT_EQ(ReadBytes(path_), old_);
    EXPECT_EQ(Entries(dir_).size(), GetParam() == TemporaryFiles::Named ? 2u : 1u);
  }
  EXPECT_EQ(ReadBytes(path_), old_);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms(0640));
}

TEST_P(WholeOutputTest, ACommitPutsTheNewFileWithTheOldModeInItsPlace) {
  WriteBytes(path_, old_);
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  FileResult<OutputFile> output = files_.CreateOutput(path_.c_str());
  ASSERT_TRUE(output);
  ASSERT_FALSE(WriteAndCommit(*output, new_));
  EXPECT_EQ(ReadBytes(path_), new_);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms(0640));
}

// A link stays a link: the file it leads to is the one written, or, given up, kept.
TEST_P(WholeOutputTest, AnOutputThroughALinkIsWrittenAtItsTarget) {
  std::filesystem::create_directory(dir_.Path("elsewhere"));
  const std::string target = dir_.Path("elsewhere/target.bin");
  WriteBytes(target, old_);
  std::filesystem::create_symlink("elsewhere/target.bin", path_);
  { ASSERT_TRUE(files_.CreateOutput(path_.c_str())); }
  EXPECT_EQ(ReadBytes(target), old_);
  FileResult<OutputFile> output = files_.CreateOutput(path_.c_str());
  ASSERT_TRUE(output);
  ASSERT_FALSE(WriteAndCommit(*output, new_));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(ReadBytes(target), new_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path("elsewhere")),
                          std::filesystem::directory_iterator()),
            1);
}

// A dry run's probe of a link that leads nowhere makes nothing, not even its target.
TEST_P(WholeOutputTest, AProbeMakesNothing) {
  std::filesystem::create_symlink(dir_.Path("nowhere.bin"), path_);
  EXPECT_FALSE(files_.ProbeOutput(path_.c_str()));
  EXPECT_FALSE(files_.ProbeOutput(dir_.Path("new.bin").c_str()));
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, WholeOutputTest,
                         ::testing::Values(TemporaryFiles::UnnamedWherePossible,
                                           TemporaryFiles::Named),
                         [](const ::testing::TestParamInfo<TemporaryFiles>& param) {
                           return param.param == TemporaryFiles::Named ? "Named" : "Unnamed";
                         });

// --- A run ended by a signal, at a point the test picks: after a write, before the commit.

struct SignalCase {
  const char* name;
  int signal;
  TemporaryFiles temporaries;
  bool inPlace;
};

class EndedBySignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignalTest, LeavesTheOldFileAndNothingElse) {
  testing::TempDir dir;
  const std::string path = dir.Path("out.bin");
  const Bytes old(20000, 'o');
  WriteBytes(path, old);
  const SignalCase& c = GetParam();
  const int status = StatusOfChild([&] {
    PosixFileSystem files(kDefaultWriteWait, c.temporaries);
    FileResult<OutputFile> output =
        c.inPlace ? files.CreateReplacement(path.c_str()) : files.CreateOutput(path.c_str());
    const Bytes part(8000, 'n');
    if (!output || output->Write(part.data(), static_cast<std::uint32_t>(part.size()))) return 2;
    raise(c.signal);
    return 3;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedBySignalTest,
    ::testing::Values(
        SignalCase{"InterruptNamed", SIGINT, TemporaryFiles::Named, false},
        SignalCase{"TerminateNamed", SIGTERM, TemporaryFiles::Named, false},
        SignalCase{"HangUpNamed", SIGHUP, TemporaryFiles::Named, false},
        SignalCase{"TerminateNamedInPlace", SIGTERM, TemporaryFiles::Named, true},
        SignalCase{"InterruptUnnamed", SIGINT, TemporaryFiles::UnnamedWherePossible, false},
        // Nothing can clean up after kill -9: an unnamed file goes by itself.
        SignalCase{"KillUnnamed", SIGKILL, TemporaryFiles::UnnamedWherePossible, false},
        SignalCase{"KillUnnamedInPlace", SIGKILL, TemporaryFiles::UnnamedWherePossible, true}),
    [](const ::testing::TestParamInfo<SignalCase>& param) {
      return std::string(param.param.name);
    });

// --- Synced before it is moved, and the folder after: the order of the calls a commit makes,
// seen by tracing a child.

std::vector<long> SyscallsOfCommit(const std::string& path, const Bytes& bytes) {
  std::vector<long> calls;
  const pid_t child = fork();
  if (child == 0) {
    FileResult<OutputFile> output = NativeFileSystem().CreateOutput(path.c_str());
    if (!output || output->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) _exit(2);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(4);
    raise(SIGSTOP);
    _exit(output->Commit() ? 3 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) return calls;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD);
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0) break;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    __ptrace_syscall_info info{};
    if (WSTOPSIG(status) == (SIGTRAP | 0x80) &&
        ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0 &&
        info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      calls.push_back(static_cast<long>(info.entry.nr));
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) calls.clear();
  return calls;
}

TEST(DurableCommitTest, SyncsTheFileBeforeTheMoveAndTheFolderAfter) {
  testing::TempDir dir;
  const std::string path = dir.Path("out.bin");
  WriteBytes(path, Bytes(100, 'o'));
  const std::vector<long> calls = SyscallsOfCommit(path, Bytes(5000, 'n'));
  if (calls.empty()) GTEST_SKIP() << "this system does not let the test trace a child";
  const auto move = std::find_if(calls.begin(), calls.end(), [](long call) {
    return call == SYS_renameat || call == SYS_renameat2;
  });
  ASSERT_NE(move, calls.end());
  EXPECT_NE(std::find(calls.begin(), move, SYS_fsync), move) << "no sync before the move";
  EXPECT_NE(std::find(move, calls.end(), SYS_fsync), calls.end()) << "no sync of the folder";
  EXPECT_EQ(ReadBytes(path), Bytes(5000, 'n'));
}

// --- In place: what the replaced file carries, kept (as root, who may give files away).

struct CarriedCase {
  const char* name;
  // Gives the file what must be kept; false when this file system cannot hold it.
  bool (*give)(const std::string& path);
  // The same state on the new file.
  void (*expectKept)(const std::string& path);
};

bool OwnedByNobodySetuid(const std::string& path) {
  return chown(path.c_str(), kNobody, kNoGroup) == 0 && chmod(path.c_str(), 04751) == 0;
}
void ExpectOwnedByNobodySetuid(const std::string& path) {
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_gid, kNoGroup);
  EXPECT_EQ(status.st_mode & 07777, 04751u);
}

constexpr char kNote[] = "kept with the file";
bool UserAttribute(const std::string& path) {
  return setxattr(path.c_str(), "user.vellox.note", kNote, sizeof kNote, 0) == 0;
}
void ExpectUserAttribute(const std::string& path) {
  char value[64] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.vellox.note", value, sizeof value),
            static_cast<ssize_t>(sizeof kNote));
  EXPECT_STREQ(value, kNote);
}

// An access list as the system stores it: owner rw, user nobody r, group r, mask r, other
// nothing.
std::vector<unsigned char> AccessList() {
  std::vector<unsigned char> list = {2, 0, 0, 0};  // version
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    for (int i = 0; i < 2; ++i) list.push_back(static_cast<unsigned char>(tag >> (8 * i)));
    for (int i = 0; i < 2; ++i) list.push_back(static_cast<unsigned char>(perm >> (8 * i)));
    for (int i = 0; i < 4; ++i) list.push_back(static_cast<unsigned char>(id >> (8 * i)));
  };
  entry(0x01, 6, 0xFFFFFFFF);  // the owner
  entry(0x02, 4, kNobody);     // a named user
  entry(0x04, 4, 0xFFFFFFFF);  // the owning group
  entry(0x10, 4, 0xFFFFFFFF);  // the mask
  entry(0x20, 0, 0xFFFFFFFF);  // others
  return list;
}
bool WithAccessList(const std::string& path) {
  const std::vector<unsigned char> list = AccessList();
  return setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}
void ExpectAccessList(const std::string& path) {
  std::vector<unsigned char> value(256);
  const ssize_t size =
      getxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size());
  ASSERT_GT(size, 0);
  value.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(value, AccessList());
}

class CarriedOverTest : public ::testing::TestWithParam<CarriedCase> {};

TEST_P(CarriedOverTest, ReplacementsKeepIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  testing::TempDir dir;
  const std::string path = dir.Path("game.dat");
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "as output");
    WriteBytes(path, Bytes(1000, 'o'));
    if (!GetParam().give(path)) GTEST_SKIP() << "this file system cannot hold it: " << errno;
    FileResult<OutputFile> output = inPlace ? NativeFileSystem().CreateReplacement(path.c_str())
                                            : NativeFileSystem().CreateOutput(path.c_str());
    ASSERT_TRUE(output);
    ASSERT_FALSE(WriteAndCommit(*output, Bytes(700, 'n')));
    EXPECT_EQ(ReadBytes(path), Bytes(700, 'n'));
    GetParam().expectKept(path);
    std::filesystem::remove(path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Carried, CarriedOverTest,
    ::testing::Values(CarriedCase{"OwnerGroupAndSetuid", OwnedByNobodySetuid,
                                  ExpectOwnedByNobodySetuid},
                      CarriedCase{"UserAttribute", UserAttribute, ExpectUserAttribute},
                      CarriedCase{"AccessList", WithAccessList, ExpectAccessList}),
    [](const ::testing::TestParamInfo<CarriedCase>& param) {
      return std::string(param.param.name);
    });

// Run by someone who cannot give the new file root's ownership, the setuid and setgid bits
// go: they would now act for that user.
TEST(InPlaceOwnerTest, SetuidAndSetgidGoWhenTheOwnerCannotBeKept) {
  if (geteuid() != 0) GTEST_SKIP() << "the test needs root to act as another user";
  testing::TempDir dir;
  std::filesystem::permissions(dir.Root(), std::filesystem::perms::all);
  const std::string path = dir.Path("game.dat");
  WriteBytes(path, Bytes(1000, 'o'));
  ASSERT_EQ(chmod(path.c_str(), 06777), 0);
  const ChildError error = ErrorInChild([&]() -> std::optional<FileError> {
    if (!BecomeNobody()) return FileError{FileFailure::CannotOpen, errno};
    FileResult<OutputFile> output = NativeFileSystem().CreateReplacement(path.c_str());
    if (!output) return output.Error();
    return WriteAndCommit(*output, Bytes(10, 'n'));
  });
  ASSERT_EQ(error.failure, -1) << error.systemCode;
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_mode & 07777, 0777u);
  EXPECT_EQ(ReadBytes(path), Bytes(10, 'n'));
}

// --- What may not be replaced is refused, and left as it was with nothing beside it.

struct RefusalCase {
  const char* name;
  void (*prepare)(const testing::TempDir& dir, const std::string& path);
  bool asNobody;
  FileFailure failure;
  int systemCode;
};

void HardLinked(const testing::TempDir& dir, const std::string& path) {
  std::filesystem::create_hard_link(path, dir.Path("other-name"));
}
void ReadOnly(const testing::TempDir&, const std::string& path) { chmod(path.c_str(), 0444); }
void OthersFile(const testing::TempDir& dir, const std::string& path) {
  std::filesystem::permissions(dir.Root(), std::filesystem::perms::all);
  chmod(path.c_str(), 0644);
}

class RefusedReplacementTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedReplacementTest, NamesTheReasonAndTouchesNothing) {
  const RefusalCase& c = GetParam();
  if (c.asNobody && geteuid() != 0) GTEST_SKIP() << "the test needs root to act as another user";
  testing::TempDir dir;
  const std::string path = dir.Path("game.dat");
  WriteBytes(path, Bytes(1000, 'o'));
  c.prepare(dir, path);
  const std::vector<std::string> before = Entries(dir);
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "as output");
    const ChildError error = ErrorInChild([&]() -> std::optional<FileError> {
      if (c.asNobody && !BecomeNobody()) return FileError{FileFailure::CannotOpen, errno};
      FileResult<OutputFile> output = inPlace ? NativeFileSystem().CreateReplacement(path.c_str())
                                              : NativeFileSystem().CreateOutput(path.c_str());
      if (!output) return output.Error();
      return std::nullopt;
    });
    EXPECT_EQ(error.failure, static_cast<int>(c.failure));
    EXPECT_EQ(error.systemCode, c.systemCode);
    EXPECT_EQ(ReadBytes(path), Bytes(1000, 'o'));
    EXPECT_EQ(Entries(dir), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedReplacementTest,
    ::testing::Values(RefusalCase{"HardLinked", HardLinked, false, FileFailure::HasOtherLinks, 0},
                      RefusalCase{"ReadOnly", ReadOnly, false, FileFailure::CannotCreate, EACCES},
                      RefusalCase{"AnotherUsersFile", OthersFile, true, FileFailure::CannotCreate,
                                  EACCES}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) {
      return std::string(param.param.name);
    });

// --- Other writers: a second replacement at once, and changes while a run reads or writes.

// Both ends of a pipe, closed when the test is done with them, whatever its end.
struct Pipe {
  Pipe() { valid = pipe(ends) == 0; }
  ~Pipe() {
    for (int end : ends) close(end);
  }
  int ends[2] = {-1, -1};
  bool valid;
};

TEST(InPlaceLockTest, ASecondReplacementFromAnotherProcessIsRefusedWhileTheFirstLives) {
  testing::TempDir dir;
  const std::string path = dir.Path("game.dat");
  WriteBytes(path, Bytes(1000, 'o'));
  Pipe ready, go;
  ASSERT_TRUE(ready.valid && go.valid);
  const pid_t child = fork();
  if (child == 0) {
    close(go.ends[1]);
    FileResult<OutputFile> output = NativeFileSystem().CreateReplacement(path.c_str());
    char byte = output ? 1 : 0;
    if (write(ready.ends[1], &byte, 1) != 1 || read(go.ends[0], &byte, 1) != 1 || !output) _exit(2);
    _exit(WriteAndCommit(*output, Bytes(10, 'f')) ? 3 : 0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready.ends[0], &byte, 1), 1);
  {
    const FileResult<OutputFile> second = NativeFileSystem().CreateReplacement(path.c_str());
    // The child goes on (or, after a failure here, ends) once it may read.
    EXPECT_EQ(write(go.ends[1], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.Error().failure, FileFailure::InUse);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(path), Bytes(10, 'f'));
  // The first is done: the file can be replaced again.
  FileResult<OutputFile> again = NativeFileSystem().CreateReplacement(path.c_str());
  ASSERT_TRUE(again);
  EXPECT_FALSE(WriteAndCommit(*again, Bytes(20, 's')));
  EXPECT_EQ(ReadBytes(path), Bytes(20, 's'));
}

void AppendALine(const std::string& path) { std::ofstream(path, std::ios::app) << "a line\n"; }
void RewriteSameLength(const std::string& path) {
  // Same length, new bytes: only the times tell.
  const Bytes bytes = ReadBytes(path);
  struct timespec later[2] = {{0, UTIME_OMIT}, {1, 0}};
  WriteBytes(path, Bytes(bytes.size(), 'x'));
  utimensat(AT_FDCWD, path.c_str(), later, 0);
}
void ReplaceByRename(const std::string& path) {
  WriteBytes(path + ".new", Bytes(77, 'r'));
  std::filesystem::rename(path + ".new", path);
}

enum class ChangeAt { AfterTheRead, BeforeTheCommit };

struct ChangeCase {
  const char* name;
  ChangeAt when;
  void (*change)(const std::string& path);
};

class InputChangedTest : public ::testing::TestWithParam<ChangeCase> {};

// The other writer's file is what stays, and the run is told.
TEST_P(InputChangedTest, TheReplacementFailsAndLeavesTheChange) {
  testing::TempDir dir;
  const std::string path = dir.Path("game.dat");
  WriteBytes(path, Bytes(1000, 'o'));
  const ChangeCase& c = GetParam();
  std::optional<FileError> error;
  {
    const FileResult<InputFile> input = NativeFileSystem().OpenInput(path.c_str());
    ASSERT_TRUE(input);
    if (c.when == ChangeAt::AfterTheRead) c.change(path);
    FileResult<OutputFile> output = NativeFileSystem().CreateReplacement(path.c_str());
    if (!output) {
      error = output.Error();
    } else {
      ASSERT_FALSE(output->Write(Bytes(10, 'n').data(), 10));
      if (c.when == ChangeAt::BeforeTheCommit) c.change(path);
      error = output->Commit();
    }
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failure, FileFailure::InputChanged);
  const Bytes changed = ReadBytes(path);
  EXPECT_NE(changed, Bytes(10, 'n'));
  EXPECT_NE(changed, Bytes(1000, 'o'));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"game.dat"});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChangedTest,
    ::testing::Values(
        ChangeCase{"AppendedAfterTheRead", ChangeAt::AfterTheRead, AppendALine},
        ChangeCase{"ReplacedAfterTheRead", ChangeAt::AfterTheRead, ReplaceByRename},
        ChangeCase{"AppendedBeforeTheCommit", ChangeAt::BeforeTheCommit, AppendALine},
        ChangeCase{"RewrittenBeforeTheCommit", ChangeAt::BeforeTheCommit, RewriteSameLength},
        ChangeCase{"ReplacedBeforeTheCommit", ChangeAt::BeforeTheCommit, ReplaceByRename}),
    [](const ::testing::TestParamInfo<ChangeCase>& param) {
      return std::string(param.param.name);
    });

// A whole run in place, while another program appends a line to its input: the run fails
// with the reason, and the line is still there.
TEST(InPlaceRunTest, ALineAppendedDuringTheRunIsKeptAndTheRunFails) {
  testing::TempDir dir;
  const std::string input = dir.Path("game.dat");
  const std::string dataPath = dir.Path("data.txt");
  const Bytes data = testing::MixedData(3000);
  Bytes edited = data;
  edited[10] ^= 0x01;
  const Bytes file = testing::Concat({Bytes(16, 0xAA), testing::ZlibCompress(data)});
  WriteBytes(input, file);
  WriteBytes(dataPath, edited);
  testing::RecordingFileSystem files;
  files.beforeWrite = [&](std::size_t index) {
    if (index == 0) AppendALine(input);
  };
  testing::RecordingOwner owner;
  ReplaceSummary summary;
  const ReplaceRequest request{input, 16, dataPath, "", /*inPlace=*/true, /*dryRun=*/false};
  EXPECT_EQ(RunReplacement(request, owner, &summary, files), ReplaceOutcome::Failed);
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].caption, texts::kCaptionWriteFailed);
  EXPECT_EQ(ReadBytes(input), testing::Concat({file, Bytes{'a', ' ', 'l', 'i', 'n', 'e', '\n'}}));
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"data.txt", "game.dat"}));
}

// --- Long names and folders deeper than PATH_MAX.

TEST(LongPathTest, NamesOfTheLongestLengthAreReplaced) {
  testing::TempDir dir;
  const std::string path = dir.Path(std::string(NAME_MAX, 'n'));
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "as output");
    WriteBytes(path, Bytes(100, 'o'));
    PosixFileSystem files(kDefaultWriteWait, TemporaryFiles::Named);
    FileResult<OutputFile> output =
        inPlace ? files.CreateReplacement(path.c_str()) : files.CreateOutput(path.c_str());
    ASSERT_TRUE(output) << SystemErrorText(output.Error().systemCode);
    ASSERT_FALSE(WriteAndCommit(*output, Bytes(10, 'n')));
    EXPECT_EQ(ReadBytes(path), Bytes(10, 'n'));
    EXPECT_EQ(Entries(dir).size(), 1u);
  }
}

// Reached by a relative path from inside it, as the system allows; an output given up
// there leaves nothing, and a replacement in place works.
TEST(LongPathTest, AFolderDeeperThanPathMaxIsWrittenInAndCleanedUp) {
  testing::TempDir dir;
  const int status = StatusOfChild([&] {
    if (chdir(dir.Root().c_str()) != 0) return 2;
    const std::string part(200, 'd');
    for (std::size_t depth = 0; depth * (part.size() + 1) <= PATH_MAX; ++depth) {
      if (mkdir(part.c_str(), 0755) != 0 || chdir(part.c_str()) != 0) return 2;
    }
    PosixFileSystem files(kDefaultWriteWait, TemporaryFiles::Named);
    WriteBytes("game.dat", Bytes(100, 'o'));
    {
      FileResult<OutputFile> output = files.CreateOutput("partial.bin");
      if (!output || output->Write(Bytes(10, 'p').data(), 10)) return 3;
    }
    if (access("partial.bin", F_OK) == 0) return 4;
    FileResult<OutputFile> output = files.CreateReplacement("game.dat");
    if (!output || WriteAndCommit(*output, Bytes(10, 'n'))) return 5;
    if (ReadBytes("game.dat") != Bytes(10, 'n')) return 6;
    const std::vector<std::string> names = [] {
      std::vector<std::string> found;
      for (const auto& entry : std::filesystem::directory_iterator("."))
        found.push_back(entry.path().filename().string());
      return found;
    }();
    // Removed from inside: the paths are too long for the folder's own cleanup.
    unlink("game.dat");
    while (chdir("..") == 0 && rmdir(part.c_str()) == 0) continue;
    return names == std::vector<std::string>{"game.dat"} ? 0 : 7;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- Every live view is watched: two mapped files shrink, and neither read faults.

TEST(WatchedViewsTest, EveryViewOfAShrunkFileReadsZerosAndIsLost) {
  testing::TempDir dir;
  const std::string first = dir.Path("input.dat");
  const std::string second = dir.Path("data.dat");
  WriteBytes(first, testing::RandomData(64 * 4096, 1));
  WriteBytes(second, testing::RandomData(32 * 4096, 2));
  const int status = StatusOfChild([&] {
    FileResult<InputFile> one = NativeFileSystem().OpenInput(first.c_str());
    FileResult<InputFile> two = NativeFileSystem().OpenInput(second.c_str());
    if (!one || !two) return 2;
    const FileResult<InputView> oneView = one->MapWhole();
    const FileResult<InputView> twoView = two->MapWhole();
    if (!oneView || !twoView || truncate(first.c_str(), 0) != 0 || truncate(second.c_str(), 0) != 0)
      return 2;
    const bool zeros = oneView->Data()[40 * 4096] == 0 && twoView->Data()[20 * 4096] == 0;
    return zeros && oneView->Lost() && twoView->Lost() ? 0 : 3;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vellox
