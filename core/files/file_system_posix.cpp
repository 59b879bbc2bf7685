// POSIX files with the effects the core relies on from the Windows services: an input
// held with read sharing only (in this process), removal of a discarded output only when
// it is the regular file this run opened, a view that survives its file shrinking, and
// writes that never wait for long.
#include "core/files/file_system_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace vellox {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files opened as input, which no output may be opened on.
class HeldInputs {
 public:
  void Add(FileId id) {
    std::lock_guard lock(mutex_);
    held_.insert(id);
  }
  void Remove(FileId id) {
    std::lock_guard lock(mutex_);
    held_.erase(held_.find(id));
  }
  bool Contains(FileId id) {
    std::lock_guard lock(mutex_);
    return held_.count(id) != 0;
  }

 private:
  std::mutex mutex_;
  std::multiset<FileId> held_;
};

HeldInputs& TheHeldInputs() {
  static HeldInputs inputs;
  return inputs;
}

FileId IdOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// A regular file without any write permission bit stands for the read-only attribute,
// which even an administrator cannot write through.
bool IsReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

FileError ErrorFromErrno(FileFailure failure) { return {failure, errno != 0 ? errno : EIO}; }

// The one view that is watched at a time. When its file shrinks, touching the lost pages
// raises SIGBUS; the handler maps zero pages over the rest of the view and marks it lost,
// so the codec reads zeros, the writer stops at its next check and nothing crashes.
struct WatchedView {
  std::atomic<unsigned char*> start{nullptr};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> lost{false};
};
WatchedView theWatchedView;
struct sigaction previousBusAction;

void OnBusError(int, siginfo_t* info, void*) {
  unsigned char* start = theWatchedView.start.load();
  const std::size_t length = theWatchedView.length.load();
  auto* fault = static_cast<unsigned char*>(info->si_addr);
  if (start == nullptr || fault < start || fault >= start + length) {
    // Not ours: let the fault happen again under the handler that was there before. The
    // next view watched puts this handler back.
    sigaction(SIGBUS, &previousBusAction, nullptr);
    return;
  }
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char* page = start + (static_cast<std::size_t>(fault - start) / pageSize) * pageSize;
  const std::size_t rest = static_cast<std::size_t>(start + length - page);
  if (mmap(page, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
    sigaction(SIGBUS, &previousBusAction, nullptr);
    return;
  }
  theWatchedView.lost.store(true);
}

// Installs the handler unless it is in place: it may have stepped aside for a fault that
// was not ours, or someone may have installed another since.
void EnsureBusHandler() {
  static std::mutex installing;
  std::lock_guard lock(installing);
  struct sigaction current {};
  sigaction(SIGBUS, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousBusAction);
}

class PosixInputView final : public InputView {
 public:
  PosixInputView(unsigned char* start, std::size_t length, bool watched, int fd)
      : start_(start), length_(length), watched_(watched), fd_(fd) {}
  ~PosixInputView() override {
    if (watched_) {
      theWatchedView.start.store(nullptr);
      theWatchedView.length.store(0);
      theWatchedView.lost.store(false);
    }
    munmap(start_, length_);
    close(fd_);
  }
  const unsigned char* Data() const override { return start_; }
  std::uint64_t Size() const override { return length_; }
  bool Lost() const override { return (watched_ && theWatchedView.lost.load()) || Shrunk(); }
  void ReleasePages(const unsigned char* first, std::uint64_t count) const override {
    const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const auto from = static_cast<std::uint64_t>(first - start_);
    const std::uint64_t pagesFrom = (from + pageSize - 1) / pageSize * pageSize;
    const std::uint64_t pagesEnd =
        std::min<std::uint64_t>(from + count, length_) / pageSize * pageSize;
    // The mapping is shared and read-only: dropped pages are read back from the file.
    if (pagesFrom < pagesEnd) madvise(start_ + pagesFrom, pagesEnd - pagesFrom, MADV_DONTNEED);
  }

 private:
  // A cut inside the last page raises no SIGBUS: the bytes past the new end just read as
  // zeros. Only the file's length tells.
  bool Shrunk() const {
    struct stat status {};
    return fstat(fd_, &status) != 0 || static_cast<std::uint64_t>(status.st_size) < length_;
  }

  unsigned char* start_;
  std::size_t length_;
  bool watched_;
  int fd_;  // a duplicate of the input's descriptor, to ask for the file's length
};

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, FileId id, std::uint64_t size) : fd_(fd), id_(id), size_(size) {
    TheHeldInputs().Add(id_);
  }
  ~PosixInputFile() override {
    TheHeldInputs().Remove(id_);
    close(fd_);
  }

  std::uint64_t Size() const override { return size_; }

  FileResult<InputView> MapWhole() override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return ErrorFromErrno(FileFailure::CannotRead);
    // An empty file cannot be mapped; a shorter one than was opened is not the same file.
    if (size_ == 0 || static_cast<std::uint64_t>(status.st_size) < size_) {
      return FileError{FileFailure::CannotRead, EINVAL};
    }
    if (size_ > SIZE_MAX) return FileError{FileFailure::TooLargeToMap, EFBIG};
    const auto length = static_cast<std::size_t>(size_);
    const int viewFd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (viewFd < 0) return ErrorFromErrno(FileFailure::CannotRead);
    void* start = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
    if (start == MAP_FAILED) {
      const FileError error = ErrorFromErrno(FileFailure::CannotRead);
      close(viewFd);
      return error;
    }
    EnsureBusHandler();
    unsigned char* expected = nullptr;
    auto* bytes = static_cast<unsigned char*>(start);
    const bool watched = theWatchedView.start.compare_exchange_strong(expected, bytes);
    if (watched) {
      theWatchedView.lost.store(false);
      theWatchedView.length.store(length);
    }
    return std::make_unique<PosixInputView>(bytes, length, watched, viewFd);
  }

 private:
  int fd_;
  FileId id_;
  std::uint64_t size_;
};

// While an output file is open SIGPIPE is held back, so that a reader going away turns
// into a failed write and its message instead of ending the process.
class PosixOutputFile final : public OutputFile {
 public:
  // A non-empty `replaces` is the file that Commit() moves this one over.
  PosixOutputFile(int fd, std::string path, bool created, std::chrono::milliseconds writeWait,
                  std::string replaces = {})
      : fd_(fd),
        path_(std::move(path)),
        created_(created),
        writeWait_(writeWait),
        replaces_(std::move(replaces)) {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previousMask_);
  }
  ~PosixOutputFile() override {
    if (!committed_) RemoveIfOurs();
    close(fd_);
    if (brokenPipe_) {
      const struct timespec noWait {};
      sigtimedwait(&pipeSignal_, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t written = write(fd_, data + done, count - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EAGAIN && WaitForRoom()) continue;
      if (written < 0 && errno == EPIPE) brokenPipe_ = true;
      return written < 0 ? ErrorFromErrno(FileFailure::CannotWrite)
                         : FileError{FileFailure::CannotWrite, EIO};
    }
    return std::nullopt;
  }

  std::optional<FileError> Commit() override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return ErrorFromErrno(FileFailure::CannotWrite);
    if (S_ISREG(status.st_mode)) {
      const off_t end = lseek(fd_, 0, SEEK_CUR);
      if (end < 0 || ftruncate(fd_, end) != 0) return ErrorFromErrno(FileFailure::CannotWrite);
    }
    if (!replaces_.empty() && rename(path_.c_str(), replaces_.c_str()) != 0)
      return ErrorFromErrno(FileFailure::CannotWrite);
    committed_ = true;
    return std::nullopt;
  }

 private:
  // False when no room came within the wait; errno then says why.
  bool WaitForRoom() {
    pollfd room{fd_, POLLOUT, 0};
    for (;;) {
      const int ready = poll(&room, 1, static_cast<int>(writeWait_.count()));
      if (ready > 0) return true;
      if (ready == 0) {
        errno = ETIMEDOUT;
        return false;
      }
      if (errno != EINTR) return false;
    }
  }

  // The path may lead elsewhere by now: only the file this object holds is removed.
  void RemoveIfOurs() const {
    struct stat held {};
    if (fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) return;
    if (!created_ && IsReadOnly(held)) return;
    char resolved[PATH_MAX];
    if (realpath(path_.c_str(), resolved) == nullptr) return;
    struct stat named {};
    if (lstat(resolved, &named) != 0 || IdOf(named) != IdOf(held)) return;
    unlink(resolved);
  }

  int fd_;
  std::string path_;
  bool created_;  // by this run, so its mode bits are the umask's, not a user's choice
  std::chrono::milliseconds writeWait_;
  std::string replaces_;
  bool committed_ = false;
  sigset_t pipeSignal_;
  sigset_t previousMask_;
  bool brokenPipe_ = false;
};

// Opens `path` for writing, creating it if need be, and tells whether this call created it.
// Non-blocking: a fifo without a reader fails (ENXIO) at once, and writes never hang.
int OpenForOutput(const char* path, bool* created) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path, kFlags | O_CREAT | O_EXCL, 0666);
  *created = fd >= 0;
  if (fd >= 0 || errno != EEXIST) return fd;
  fd = open(path, kFlags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // A link that leads nowhere: its target is made now.
  fd = open(path, kFlags | O_CREAT, 0666);
  *created = fd >= 0;
  return fd;
}

}  // namespace

FileResult<InputFile> PosixFileSystem::OpenInput(const char* path) {
  // Non-blocking, so that naming a fifo cannot hang the run.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ErrorFromErrno(FileFailure::CannotOpen);
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    close(fd);
    return FileError{FileFailure::CannotOpen, error};
  }
  // A fifo, device or socket gives no length (st_size is 0): taken as empty, a pipe's
  // bytes would be read as no bytes at all.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return FileError{FileFailure::CannotRead};
  }
  return std::make_unique<PosixInputFile>(fd, IdOf(status),
                                          static_cast<std::uint64_t>(status.st_size));
}

namespace {

// The descriptor of an output that CreateOutput may write to, or -1 with `error` set.
int OpenCheckedOutput(const char* path, bool* created, FileError* error) {
  const int fd = OpenForOutput(path, created);
  if (fd < 0) {
    *error = ErrorFromErrno(FileFailure::CannotCreate);
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    *error = ErrorFromErrno(FileFailure::CannotCreate);
  } else if (TheHeldInputs().Contains(IdOf(status))) {
    *error = FileError{FileFailure::NamesTheInput};
  } else if (!*created && S_ISREG(status.st_mode) && IsReadOnly(status)) {
    *error = FileError{FileFailure::CannotCreate, EACCES};
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

FileResult<OutputFile> PosixFileSystem::CreateOutput(const char* path) {
  bool created = false;
  FileError error{FileFailure::CannotCreate};
  const int fd = OpenCheckedOutput(path, &created, &error);
  if (fd < 0) return error;
  return std::make_unique<PosixOutputFile>(fd, path, created, writeWait_);
}

std::optional<FileError> PosixFileSystem::ProbeOutput(const char* path) {
  bool created = false;
  FileError error{FileFailure::CannotCreate};
  const int fd = OpenCheckedOutput(path, &created, &error);
  if (fd < 0) return error;
  if (created) unlink(path);
  close(fd);
  return std::nullopt;
}

FileResult<OutputFile> PosixFileSystem::CreateReplacement(const char* path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr) return ErrorFromErrno(FileFailure::CannotCreate);
  struct stat replaced {};
  if (stat(resolved, &replaced) != 0) return ErrorFromErrno(FileFailure::CannotCreate);
  std::string name = std::string(resolved) + ".vellox-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(FileFailure::CannotCreate);
  if (fchmod(fd, replaced.st_mode & 07777) != 0) {
    const FileError error = ErrorFromErrno(FileFailure::CannotCreate);
    unlink(name.c_str());
    close(fd);
    return error;
  }
  return std::make_unique<PosixOutputFile>(fd, name, /*created=*/true, writeWait_, resolved);
}

bool PosixFileSystem::CreateFolders(const char* path) {
  const std::string full(path);
  // Each folder above the last, then the last; those that exist already fail harmlessly.
  for (std::size_t separator = full.find('/', 1); separator != std::string::npos;
       separator = full.find('/', separator + 1)) {
    mkdir(full.substr(0, separator).c_str(), 0777);
  }
  mkdir(path, 0777);
  struct stat status {};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool PosixFileSystem::Exists(const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0;
}

FileSystem& NativeFileSystem() {
  static PosixFileSystem files;
  return files;
}

std::string SystemErrorText(int systemCode) {
  char buffer[256];
  // The GNU strerror_r, which may return a static text instead of filling the buffer.
  return strerror_r(systemCode, buffer, sizeof buffer);
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

}  // namespace vellox
