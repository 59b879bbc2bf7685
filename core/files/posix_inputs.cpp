#include "core/files/posix_inputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

namespace vellox::posix {

HeldInputs& TheHeldInputs() {
  static HeldInputs inputs;
  return inputs;
}

namespace {

// Every live view is watched. When its file shrinks, touching the lost pages raises
// SIGBUS; the handler maps zero pages over the rest of that view and marks it lost, so the
// codec reads zeros, the writer stops at its next check and nothing crashes. Slots, not a
// list: the handler may only read what is already in place.
struct WatchedView {
  std::atomic<bool> taken{false};
  std::atomic<unsigned char*> start{nullptr};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> lost{false};
};
constexpr std::size_t kMaxWatchedViews = 64;
std::array<WatchedView, kMaxWatchedViews> theWatchedViews;
struct sigaction previousBusAction;

WatchedView* WatchView(unsigned char* start, std::size_t length) {
  for (WatchedView& view : theWatchedViews) {
    bool free = false;
    if (!view.taken.compare_exchange_strong(free, true)) continue;
    view.lost.store(false);
    view.length.store(length);
    view.start.store(start);
    return &view;
  }
  return nullptr;
}

void StopWatching(WatchedView& view) {
  view.start.store(nullptr);
  view.length.store(0);
  view.lost.store(false);
  view.taken.store(false);
}

WatchedView* ViewHolding(const unsigned char* address) {
  for (WatchedView& view : theWatchedViews) {
    const unsigned char* start = view.start.load();
    if (start != nullptr && address >= start && address < start + view.length.load()) {
      return &view;
    }
  }
  return nullptr;
}

// Read before the handler is installed: sysconf is not among the calls a handler may make.
std::atomic<std::size_t> busHandlerPageSize{0};

void OnBusError(int, siginfo_t* info, void*) {
  auto* fault = static_cast<unsigned char*>(info->si_addr);
  WatchedView* view = ViewHolding(fault);
  if (view == nullptr) {
    // Not ours: let the fault happen again under the handler that was there before. The
    // next view mapped puts this handler back.
    sigaction(SIGBUS, &previousBusAction, nullptr);
    return;
  }
  unsigned char* start = view->start.load();
  const std::size_t length = view->length.load();
  const std::size_t pageSize = busHandlerPageSize.load();
  unsigned char* page = start + (static_cast<std::size_t>(fault - start) / pageSize) * pageSize;
  const std::size_t rest = static_cast<std::size_t>(start + length - page);
  if (mmap(page, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
    sigaction(SIGBUS, &previousBusAction, nullptr);
    return;
  }
  view->lost.store(true);
}

// Installs the handler unless it is in place: it may have stepped aside for a fault that
// was not ours, or someone may have installed another since.
void EnsureBusHandler() {
  static std::mutex installing;
  std::lock_guard lock(installing);
  struct sigaction current {};
  sigaction(SIGBUS, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) return;
  busHandlerPageSize.store(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousBusAction);
}

class PosixInputView final : public InputView {
 public:
  PosixInputView(unsigned char* start, std::size_t length, WatchedView& watch, int fd)
      : start_(start), length_(length), watch_(watch), fd_(fd) {}
  ~PosixInputView() override {
    StopWatching(watch_);
    munmap(start_, length_);
    close(fd_);
  }
  const unsigned char* Data() const override { return start_; }
  std::uint64_t Size() const override { return length_; }
  bool Lost() const override { return watch_.lost.load() || Shrunk(); }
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
  WatchedView& watch_;
  int fd_;  // a duplicate of the input's descriptor, to ask for the file's length
};

}  // namespace

PosixInputFile::PosixInputFile(int fd, HeldInput held)
    : fd_(fd), size_(static_cast<std::uint64_t>(held.stamp.size)) {
  held_ = TheHeldInputs().Add(std::move(held));
}

PosixInputFile::~PosixInputFile() {
  TheHeldInputs().Remove(held_);
  close(fd_);
}

FileResult<InputView> PosixInputFile::MapWhole() {
  struct stat status {};
  if (fstat(fd_, &status) != 0) return ErrorFromErrno(FileFailure::CannotRead);
  // An empty file cannot be mapped; a shorter one than was opened is not the same file.
  if (size_ == 0 || static_cast<std::uint64_t>(status.st_size) < size_) {
    return FileError{FileFailure::CannotRead, EINVAL};
  }
  if (size_ > SIZE_MAX) return FileError{FileFailure::TooLargeToMap, EFBIG};
  const auto length = static_cast<std::size_t>(size_);
  UniqueFd viewFd(fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  if (!viewFd) return ErrorFromErrno(FileFailure::CannotRead);
  void* start = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
  if (start == MAP_FAILED) return ErrorFromErrno(FileFailure::CannotRead);
  auto* bytes = static_cast<unsigned char*>(start);
  EnsureBusHandler();
  WatchedView* watch = WatchView(bytes, length);
  // Unwatched, a shrinking file would end the process: better no view at all.
  if (watch == nullptr) {
    munmap(start, length);
    return FileError{FileFailure::CannotRead, ENOMEM};
  }
  return std::make_unique<PosixInputView>(bytes, length, *watch, viewFd.Release());
}

}  // namespace vellox::posix
