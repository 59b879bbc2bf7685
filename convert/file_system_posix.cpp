// POSIX files with the effects the core relies on from the Windows services: an input
// held with read sharing only (in this process), deletion of regular writable files only,
// and a view that survives its file shrinking.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "convert/file_system.h"
#include "convert/mapped_input_file.h"

namespace vellox {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files opened as input, which no output open or deletion may touch.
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

// The one view that a run maps. When the file shrinks under it, touching the lost pages
// raises SIGBUS; the handler maps zero pages over the rest of the view and marks it lost,
// so the codec reads zeros, the writer stops at its next check and nothing crashes.
struct WatchedView {
  std::atomic<unsigned char*> start{nullptr};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> lost{false};
};
WatchedView theWatchedView;
struct sigaction previousBusAction;

void OnBusError(int signal, siginfo_t* info, void* context) {
  unsigned char* start = theWatchedView.start.load();
  const std::size_t length = theWatchedView.length.load();
  auto* fault = static_cast<unsigned char*>(info->si_addr);
  if (start == nullptr || fault < start || fault >= start + length) {
    // Not ours: let the fault happen again under the handler that was there before.
    sigaction(SIGBUS, &previousBusAction, nullptr);
    (void)context;
    (void)signal;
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

void InstallBusHandlerOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
  });
}

class PosixMappedView final : public MappedView {
 public:
  PosixMappedView(unsigned char* start, std::size_t mappedLength, std::size_t skew, bool watched,
                  int fd, std::uint64_t fileEnd)
      : start_(start),
        mappedLength_(mappedLength),
        skew_(skew),
        watched_(watched),
        fd_(fd),
        fileEnd_(fileEnd) {}
  ~PosixMappedView() override {
    if (watched_) {
      theWatchedView.start.store(nullptr);
      theWatchedView.length.store(0);
      theWatchedView.lost.store(false);
    }
    munmap(start_, mappedLength_);
  }
  const unsigned char* Data() const override { return start_ + skew_; }
  bool Lost() const override { return (watched_ && theWatchedView.lost.load()) || Shrunk(); }

 private:
  // A cut inside the last page raises no SIGBUS: the bytes past the new end just read as
  // zeros. Only the file's length tells.
  bool Shrunk() const {
    struct stat status {};
    return fstat(fd_, &status) != 0 || static_cast<std::uint64_t>(status.st_size) < fileEnd_;
  }

  unsigned char* start_;
  std::size_t mappedLength_;
  std::size_t skew_;  // from the page boundary mapped to the offset asked for
  bool watched_;
  int fd_;                 // the mapping's; MappedInputFile releases the view before the mapping
  std::uint64_t fileEnd_;  // the file offset just past the view
};

class PosixFileMapping final : public FileMapping {
 public:
  explicit PosixFileMapping(int fd) : fd_(fd) {}
  ~PosixFileMapping() override { close(fd_); }

  std::unique_ptr<MappedView> MapView(std::uint32_t access, std::uint64_t offset,
                                      std::uint32_t length) override {
    if (access != kFileMapRead || length == 0) {
      errno = EINVAL;
      return nullptr;
    }
    const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t alignedOffset = offset / pageSize * pageSize;
    const auto skew = static_cast<std::size_t>(offset - alignedOffset);
    const std::size_t mappedLength = skew + length;
    void* start =
        mmap(nullptr, mappedLength, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(alignedOffset));
    if (start == MAP_FAILED) return nullptr;

    InstallBusHandlerOnce();
    unsigned char* expected = nullptr;
    const bool watched =
        theWatchedView.start.compare_exchange_strong(expected, static_cast<unsigned char*>(start));
    if (watched) {
      theWatchedView.lost.store(false);
      theWatchedView.length.store(mappedLength);
    }
    return std::make_unique<PosixMappedView>(static_cast<unsigned char*>(start), mappedLength, skew,
                                             watched, fd_, offset + length);
  }

 private:
  int fd_;  // a duplicate of the input's descriptor, as a mapping object holds its file
};

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, FileId id) : fd_(fd), id_(id) { TheHeldInputs().Add(id_); }
  ~PosixInputFile() override {
    TheHeldInputs().Remove(id_);
    close(fd_);
  }

  std::optional<std::uint64_t> Size() const override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }

  std::unique_ptr<FileMapping> CreateMapping(std::uint32_t protection,
                                             std::uint64_t maximumSize) override {
    if (protection != kPageReadOnly || maximumSize == 0) {
      errno = EINVAL;
      return nullptr;
    }
    const int mappingFd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (mappingFd < 0) return nullptr;
    return std::make_unique<PosixFileMapping>(mappingFd);
  }

 private:
  int fd_;
  FileId id_;
};

// While an output file is open SIGPIPE is held back, so that a reader going away turns
// into a failed write and its message instead of ending the process.
class PosixOutputFile final : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previousMask_);
  }
  ~PosixOutputFile() override {
    close(fd_);
    if (brokenPipe_) {
      const struct timespec noWait {};
      sigtimedwait(&pipeSignal_, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  bool Write(const unsigned char* data, std::uint32_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t written = write(fd_, data + done, count - done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EPIPE) brokenPipe_ = true;
      if (written <= 0) return false;
      done += static_cast<std::size_t>(written);
    }
    return true;
  }

  bool EndAtCurrentPosition() override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return true;
    const off_t end = lseek(fd_, 0, SEEK_CUR);
    return end >= 0 && ftruncate(fd_, end) == 0;
  }

 private:
  int fd_;
  sigset_t pipeSignal_;
  sigset_t previousMask_;
  bool brokenPipe_ = false;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<InputFile> OpenInputFile(const char* path) override {
    // Non-blocking, so that naming a fifo cannot hang the run.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
      const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
      close(fd);
      errno = error;
      return nullptr;
    }
    return std::make_unique<PosixInputFile>(fd, IdOf(status));
  }

  std::unique_ptr<OutputFile> OpenOutputFile(const char* path) override {
    // Non-blocking for the open only: a fifo without a reader fails (ENXIO) at once.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || RefusesOutput(status)) {
      close(fd);
      errno = EACCES;
      return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixOutputFile>(fd);
  }

  void DeleteOutputFile(const char* path) override {
    // The file the writer wrote is the one the path leads to, through any links.
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return;
    struct stat status {};
    if (lstat(resolved, &status) != 0) return;
    if (!S_ISREG(status.st_mode) || IsReadOnly(status)) return;
    if (TheHeldInputs().Contains(IdOf(status))) return;
    unlink(resolved);
  }

  std::unique_ptr<OutputFile> CreateFileBeside(const char* path,
                                               std::string* createdPath) override {
    const std::string target = Resolved(path);
    struct stat status {};
    const mode_t mode = stat(target.c_str(), &status) == 0 ? status.st_mode & 07777 : 0644;
    std::string name = target + ".vellox-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fchmod(fd, mode) != 0) {
      const int error = errno;
      close(fd);
      unlink(name.c_str());
      errno = error;
      return nullptr;
    }
    *createdPath = name;
    return std::make_unique<PosixOutputFile>(fd);
  }

  bool MoveOver(const char* from, const char* to) override {
    return rename(from, Resolved(to).c_str()) == 0;
  }

  int LastError() const override { return errno != 0 ? errno : EIO; }

 private:
  // The path that `path` leads to through links, or `path` itself when that fails.
  static std::string Resolved(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
  }

  static bool RefusesOutput(const struct stat& status) {
    if (TheHeldInputs().Contains(IdOf(status))) return true;
    return S_ISREG(status.st_mode) && IsReadOnly(status);
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace vellox
