// POSIX files with the effects the core relies on from the Windows services, and those it
// asks of every output: an input held with read sharing only (in this process), a regular
// output that appears whole or not at all (written out of sight in its folder, synced,
// moved over its name in one step), a replacement in place that keeps what the replaced
// file carried and loses no other writer's change, views that survive their files
// shrinking, and writes that never wait for long.
#include "core/files/file_system_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace vellox {
namespace {

using FileId = std::pair<dev_t, ino_t>;

FileId IdOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// What tells one state of a file from another: which file it is, its length, and when its
// bytes and its attributes last changed.
struct FileStamp {
  FileId id;
  off_t size;
  struct timespec modified;
  struct timespec changed;
};

FileStamp StampOf(const struct stat& status) {
  return {IdOf(status), status.st_size, status.st_mtim, status.st_ctim};
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.id == b.id && a.size == b.size && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

// A regular file without any write permission bit stands for the read-only attribute,
// which even an administrator cannot write through.
bool IsReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

FileError ErrorFromErrno(FileFailure failure) { return {failure, errno != 0 ? errno : EIO}; }

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Where a path leads: the folder that holds the entry its last links lead to, open, and
// that entry's name. Work by folder and name reaches folders deeper than PATH_MAX.
struct Place {
  UniqueFd folder;
  bool folderSyncable = false;  // opened for reading, not only as a path
  std::string name;
};

constexpr int kMaxLinksFollowed = 40;

// The part before the last '/' ("." when there is none) and the part after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A folder that may be searched but not read still takes names; it cannot be synced.
UniqueFd OpenFolder(int at, const std::string& path, bool* syncable) {
  int fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  *syncable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return UniqueFd(fd);
}

bool ReadLinkAt(int folder, const std::string& name, std::string* target) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Follows the last part of `path` through symlinks that lead to a regular file or to
// nothing, so that the file they lead to is the one written. A link to anything else (a
// device, /dev/stdout) is kept: opening it reaches what it leads to.
std::optional<Place> Locate(const char* path, int* error) {
  if (*path == '\0') {
    *error = ENOENT;
    return std::nullopt;
  }
  auto [folderPath, name] = SplitPath(path);
  Place place;
  place.folder = OpenFolder(AT_FDCWD, folderPath, &place.folderSyncable);
  for (int links = 0;; ++links) {
    if (!place.folder) {
      *error = errno;
      return std::nullopt;
    }
    if (name.empty()) {
      *error = EISDIR;
      return std::nullopt;
    }
    struct stat entry {};
    if (fstatat(place.folder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(entry.st_mode)) {
      place.name = name;
      return place;
    }
    struct stat led {};
    if (fstatat(place.folder.Get(), name.c_str(), &led, 0) == 0 ? !S_ISREG(led.st_mode)
                                                                : errno != ENOENT) {
      place.name = name;
      return place;
    }
    std::string target;
    if (links == kMaxLinksFollowed || !ReadLinkAt(place.folder.Get(), name, &target)) {
      *error = links == kMaxLinksFollowed ? ELOOP : errno;
      return std::nullopt;
    }
    auto [targetFolder, targetName] = SplitPath(target);
    if (target.find('/') != std::string::npos) {
      place.folder = OpenFolder(place.folder.Get(), targetFolder, &place.folderSyncable);
    }
    name = targetName;
  }
}

// The name of an entry, by its folder's identity: spelled any way, a path leads to one.
using PlaceId = std::pair<FileId, std::string>;

std::optional<PlaceId> IdOfPlace(const Place& place) {
  struct stat folder {};
  if (fstat(place.folder.Get(), &folder) != 0) return std::nullopt;
  return PlaceId{IdOf(folder), place.name};
}

// The files opened as input, which no output may be opened on, with where they were found
// and how they were then, which a replacement in place must still find.
struct HeldInput {
  FileId id;
  std::optional<PlaceId> place;
  FileStamp stamp;
};

class HeldInputs {
 public:
  using Entry = std::list<HeldInput>::iterator;

  Entry Add(HeldInput input) {
    std::lock_guard lock(mutex_);
    return held_.insert(held_.end(), std::move(input));
  }
  void Remove(Entry entry) {
    std::lock_guard lock(mutex_);
    held_.erase(entry);
  }
  bool Contains(FileId id) {
    std::lock_guard lock(mutex_);
    return std::any_of(held_.begin(), held_.end(),
                       [&](const HeldInput& input) { return input.id == id; });
  }
  // How the first input held at `place` was when it was opened.
  std::optional<FileStamp> StampAt(const PlaceId& place) {
    std::lock_guard lock(mutex_);
    for (const HeldInput& input : held_) {
      if (input.place == place) return input.stamp;
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::list<HeldInput> held_;
};

HeldInputs& TheHeldInputs() {
  static HeldInputs inputs;
  return inputs;
}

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
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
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

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, HeldInput held)
      : fd_(fd), size_(static_cast<std::uint64_t>(held.stamp.size)) {
    held_ = TheHeldInputs().Add(std::move(held));
  }
  ~PosixInputFile() override {
    TheHeldInputs().Remove(held_);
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

 private:
  int fd_;
  HeldInputs::Entry held_;
  std::uint64_t size_;
};

// Holds SIGINT, SIGTERM and SIGHUP back in this thread while a temporary file's name and
// its record in the table below change together.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
  }
  ~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// ".vx-" and six letters or digits: short, so that any name the folder takes can be
// replaced, and hidden.
constexpr std::size_t kTemporaryNameLength = 10;

// The temporary files that have a name now, for the handler of the termination signals to
// remove by folder and name. Slots, as for the views.
struct NamedTemporary {
  std::atomic<bool> taken{false};
  std::atomic<int> folder{-1};
  char name[kTemporaryNameLength + 1] = {};
};
constexpr std::size_t kMaxNamedTemporaries = 64;
std::array<NamedTemporary, kMaxNamedTemporaries> theNamedTemporaries;

// Removes what the run made and ends it by the same signal, under the default action, so
// that the shell sees the usual status of 128 + the signal.
void OnTermination(int signal) {
  for (NamedTemporary& temporary : theNamedTemporaries) {
    const int folder = temporary.folder.load();
    if (folder >= 0) unlinkat(folder, temporary.name, 0);
  }
  // SA_RESETHAND has put the default action back; the signal stays blocked until the
  // handler returns, and then ends the process.
  raise(signal);
}

// A program that ignores a signal, or handles it itself, keeps its choice.
void EnsureTerminationHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      sigaction(signal, nullptr, &current);
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = OnTermination;
      action.sa_flags = static_cast<int>(SA_RESETHAND);
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  });
}

// Call with the termination signals held. Null when every slot is taken: the file is
// then only removed when the run ends normally.
NamedTemporary* RecordNamedTemporary(int folder, const std::string& name) {
  EnsureTerminationHandlers();
  for (NamedTemporary& temporary : theNamedTemporaries) {
    bool free = false;
    if (!temporary.taken.compare_exchange_strong(free, true)) continue;
    name.copy(temporary.name, kTemporaryNameLength);
    temporary.name[std::min(name.size(), kTemporaryNameLength)] = '\0';
    temporary.folder.store(folder);
    return &temporary;
  }
  return nullptr;
}

void ForgetNamedTemporary(NamedTemporary* temporary) {
  if (temporary == nullptr) return;
  temporary->folder.store(-1);
  temporary->taken.store(false);
}

std::string NewTemporaryName() {
  static std::mutex drawing;
  static std::mt19937 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::lock_guard lock(drawing);
  std::string name = ".vx-";
  while (name.size() < kTemporaryNameLength) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// A new regular file in a folder, that nothing else uses: unnamed, or under a name that
// the table of named temporaries holds.
class Temporary {
 public:
  Temporary() = default;
  Temporary(Temporary&& other) noexcept
      : fd_(std::move(other.fd_)),
        folder_(std::exchange(other.folder_, -1)),
        name_(std::exchange(other.name_, {})),
        record_(std::exchange(other.record_, nullptr)) {}
  Temporary& operator=(Temporary&&) = delete;
  // Removes it, unless it was moved to its final name.
  ~Temporary() {
    if (name_.empty()) return;
    const TerminationSignalsHeld held;
    unlinkat(folder_, name_.c_str(), 0);
    ForgetNamedTemporary(record_);
  }

  // `mode` goes through the umask, as for any new file.
  static std::optional<Temporary> Create(int folder, mode_t mode, TemporaryFiles kind, int* error) {
    Temporary temporary;
    temporary.folder_ = folder;
    // An unnamed file is given its name at the commit through /proc.
    if (kind == TemporaryFiles::UnnamedWherePossible && access("/proc/self/fd", X_OK) == 0) {
      temporary.fd_.Reset(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (temporary.fd_) return temporary;
      // Other errors would stop a named file as well.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = errno;
        return std::nullopt;
      }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = NewTemporaryName();
      const TerminationSignalsHeld held;
      temporary.fd_.Reset(
          openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
      if (temporary.fd_) {
        temporary.Named(name);
        return temporary;
      }
      if (errno != EEXIST) break;
    }
    *error = errno;
    return std::nullopt;
  }

  int Fd() const { return fd_.Get(); }

  // Gives an unnamed file a name, so that it can be moved over the final one (linkat
  // cannot replace a name). A named one keeps its own.
  bool GiveAName() {
    if (!name_.empty()) return true;
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = NewTemporaryName();
      const TerminationSignalsHeld held;
      if (linkat(AT_FDCWD, procPath.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        Named(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Closes the file, as the system reports it: some file systems only report a failed
  // write here.
  bool Close() {
    const int result = close(fd_.Release());
    return result == 0 || errno == EINTR;
  }

  bool MoveTo(const std::string& name) {
    const TerminationSignalsHeld held;
    if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return false;
    ForgetNamedTemporary(record_);
    record_ = nullptr;
    name_.clear();
    return true;
  }

 private:
  void Named(const std::string& name) {
    name_ = name;
    record_ = RecordNamedTemporary(folder_, name);
  }

  UniqueFd fd_;
  int folder_ = -1;
  std::string name_;  // empty while unnamed, and once moved
  NamedTemporary* record_ = nullptr;
};

// The names of a file's extended attributes, each ended by a zero, or false with errno.
bool ExtendedAttributeNames(int fd, std::vector<char>* names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? (names->clear(), true) : false;
    names->resize(static_cast<std::size_t>(size));
    const ssize_t listed = flistxattr(fd, names->data(), names->size());
    if (listed >= 0) {
      names->resize(static_cast<std::size_t>(listed));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool ExtendedAttribute(int fd, const char* name, std::vector<char>* value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t read = fgetxattr(fd, name, value->data(), value->size());
    if (read >= 0) {
      value->resize(static_cast<std::size_t>(read));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

std::vector<std::string> SplitNames(const std::vector<char>& names) {
  std::vector<std::string> split;
  for (std::size_t at = 0; at < names.size(); at += split.back().size() + 1)
    split.emplace_back(names.data() + at);
  return split;
}

// The copy holds the original's extended attributes, access lists among them, and no
// other (such as a default list the folder gave it). An attribute the copy already holds
// as it is needs no permission to set.
std::optional<int> CopyExtendedAttributes(int from, int to) {
  std::vector<char> fromNames, toNames;
  if (!ExtendedAttributeNames(from, &fromNames) || !ExtendedAttributeNames(to, &toNames))
    return errno;
  const std::vector<std::string> kept = SplitNames(fromNames);
  for (const std::string& name : SplitNames(toNames)) {
    if (std::find(kept.begin(), kept.end(), name) == kept.end() &&
        fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return errno;
    }
  }
  std::vector<char> value, present;
  for (const std::string& name : kept) {
    if (!ExtendedAttribute(from, name.c_str(), &value)) return errno;
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    const int error = errno;
    if (!ExtendedAttribute(to, name.c_str(), &present) || present != value) return error;
  }
  return std::nullopt;
}

// Gives `to` the owner, extended attributes and mode of `from`. An owner or group that
// cannot be kept takes the setuid or setgid bit with it, which would otherwise now act
// for the one who ran this. In this order: a change of owner clears setuid bits and file
// capabilities, and so do writes, which is why a commit applies all of it again.
std::optional<FileError> CopyOwnerAndAttributes(int from, int to, FileFailure failure) {
  struct stat source {};
  if (fstat(from, &source) != 0) return ErrorFromErrno(failure);
  // Root keeps both; anyone else may still keep the group, if they belong to it.
  if (fchown(to, source.st_uid, source.st_gid) != 0 &&
      fchown(to, static_cast<uid_t>(-1), source.st_gid) != 0 && errno != EPERM && errno != EINVAL) {
    return ErrorFromErrno(failure);
  }
  struct stat copy {};
  if (fstat(to, &copy) != 0) return ErrorFromErrno(failure);
  mode_t mode = source.st_mode & 07777;
  if (copy.st_uid != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (copy.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  if (const std::optional<int> error = CopyExtendedAttributes(from, to))
    return FileError{failure, *error};
  if (fchmod(to, mode) != 0) return ErrorFromErrno(failure);
  return std::nullopt;
}

// The regular file that an output is to replace, held open from the start: its owner,
// mode and attributes are copied from it, and a replacement in place locks it.
struct Replaced {
  UniqueFd fd;
  FileStamp stamp;
  bool mustStayTheSame;  // in place: a change by anyone else fails the commit
};

// Opens the regular file at `place` as a file to be replaced, when this run may write it:
// the system's refusal to open it for writing (a file of another, a running program, a
// read-only file system) is the user's.
std::optional<Replaced> OpenReplaced(const Place& place, bool heldInputAllowed, FileError* error) {
  UniqueFd fd(openat(place.folder.Get(), place.name.c_str(),
                     O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat status {};
  if (!fd || fstat(fd.Get(), &status) != 0) {
    *error = ErrorFromErrno(FileFailure::CannotCreate);
  } else if (!heldInputAllowed && TheHeldInputs().Contains(IdOf(status))) {
    *error = FileError{FileFailure::NamesTheInput};
  } else if (IsReadOnly(status)) {
    *error = FileError{FileFailure::CannotCreate, EACCES};
  } else if (status.st_nlink > 1) {
    *error = FileError{FileFailure::HasOtherLinks};
  } else {
    return Replaced{std::move(fd), StampOf(status), false};
  }
  return std::nullopt;
}

// A regular output: written to a temporary file in its folder, which Commit() moves over
// the final name.
class TemporaryOutput final : public OutputFile {
 public:
  TemporaryOutput(Place place, Temporary temporary, std::optional<Replaced> replaced)
      : place_(std::move(place)),
        temporary_(std::move(temporary)),
        replaced_(std::move(replaced)) {}

  std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t written = write(temporary_.Fd(), data + done, count - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
      } else if (written == 0 || errno != EINTR) {
        return written < 0 ? ErrorFromErrno(FileFailure::CannotWrite)
                           : FileError{FileFailure::CannotWrite, EIO};
      }
    }
    return std::nullopt;
  }

  std::optional<FileError> Commit() override {
    if (replaced_) {
      if (auto error = CopyOwnerAndAttributes(replaced_->fd.Get(), temporary_.Fd(),
                                              FileFailure::CannotWrite)) {
        return error;
      }
    }
    // The bytes reach the disk before the name does, so a crash leaves the old file.
    if (fsync(temporary_.Fd()) != 0 || !temporary_.GiveAName() || !temporary_.Close())
      return ErrorFromErrno(FileFailure::CannotWrite);
    if (replaced_ && replaced_->mustStayTheSame && !StillTheReplacedFile())
      return FileError{FileFailure::InputChanged};
    if (!temporary_.MoveTo(place_.name)) return ErrorFromErrno(FileFailure::CannotWrite);
    if (place_.folderSyncable && fsync(place_.folder.Get()) != 0)
      return ErrorFromErrno(FileFailure::CannotWrite);
    return std::nullopt;
  }

 private:
  bool StillTheReplacedFile() const {
    struct stat now {};
    return fstatat(place_.folder.Get(), place_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameStamp(StampOf(now), replaced_->stamp);
  }

  // The folder outlives the temporary, which removes itself by it.
  Place place_;
  Temporary temporary_;
  std::optional<Replaced> replaced_;
};

// A device, fifo or socket, written as the run goes and only closed when given up. While
// it is open SIGPIPE is held back, so that a reader going away turns into a failed write
// and its message instead of ending the process.
class StreamOutput final : public OutputFile {
 public:
  StreamOutput(int fd, std::chrono::milliseconds writeWait) : fd_(fd), writeWait_(writeWait) {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previousMask_);
  }
  ~StreamOutput() override {
    fd_.Reset();
    if (brokenPipe_) {
      const struct timespec noWait {};
      sigtimedwait(&pipeSignal_, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t written = write(fd_.Get(), data + done, count - done);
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
    if (close(fd_.Release()) != 0 && errno != EINTR)
      return ErrorFromErrno(FileFailure::CannotWrite);
    return std::nullopt;
  }

 private:
  // False when no room came within the wait; errno then says why.
  bool WaitForRoom() {
    pollfd room{fd_.Get(), POLLOUT, 0};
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

  UniqueFd fd_;
  std::chrono::milliseconds writeWait_;
  sigset_t pipeSignal_;
  sigset_t previousMask_;
  bool brokenPipe_ = false;
};

// Non-blocking: a fifo without a reader fails (ENXIO) at once, and writes never hang.
FileResult<OutputFile> OpenStream(const Place& place, std::chrono::milliseconds writeWait) {
  const int fd =
      openat(place.folder.Get(), place.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ErrorFromErrno(FileFailure::CannotCreate);
  return std::make_unique<StreamOutput>(fd, writeWait);
}

// A temporary file in the folder of `place`, with what `replaced` carries when there is a
// file to replace.
FileResult<OutputFile> CreateTemporaryOutput(Place place, std::optional<Replaced> replaced,
                                             TemporaryFiles kind) {
  int error = 0;
  std::optional<Temporary> temporary =
      Temporary::Create(place.folder.Get(), replaced ? 0600 : 0666, kind, &error);
  if (!temporary) return FileError{FileFailure::CannotCreate, error};
  if (replaced) {
    if (auto failed = CopyOwnerAndAttributes(replaced->fd.Get(), temporary->Fd(),
                                             FileFailure::CannotCreate)) {
      return *failed;
    }
  }
  return std::make_unique<TemporaryOutput>(std::move(place), std::move(*temporary),
                                           std::move(replaced));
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
  // Where the file lies, if the path still leads there, for a replacement in place.
  HeldInput held{IdOf(status), std::nullopt, StampOf(status)};
  int ignored = 0;
  if (const std::optional<Place> place = Locate(path, &ignored)) {
    struct stat found {};
    if (fstatat(place->folder.Get(), place->name.c_str(), &found, 0) == 0 &&
        IdOf(found) == IdOf(status)) {
      held.place = IdOfPlace(*place);
    }
  }
  return std::make_unique<PosixInputFile>(fd, std::move(held));
}

FileResult<OutputFile> PosixFileSystem::CreateOutput(const char* path) {
  int error = 0;
  std::optional<Place> place = Locate(path, &error);
  if (!place) return FileError{FileFailure::CannotCreate, error};
  struct stat status {};
  if (fstatat(place->folder.Get(), place->name.c_str(), &status, 0) != 0) {
    if (errno != ENOENT) return ErrorFromErrno(FileFailure::CannotCreate);
    return CreateTemporaryOutput(std::move(*place), std::nullopt, temporaries_);
  }
  if (S_ISDIR(status.st_mode)) return FileError{FileFailure::CannotCreate, EISDIR};
  if (!S_ISREG(status.st_mode)) return OpenStream(*place, writeWait_);
  FileError refusal{FileFailure::CannotCreate};
  std::optional<Replaced> replaced = OpenReplaced(*place, /*heldInputAllowed=*/false, &refusal);
  if (!replaced) return refusal;
  return CreateTemporaryOutput(std::move(*place), std::move(replaced), temporaries_);
}

std::optional<FileError> PosixFileSystem::ProbeOutput(const char* path) {
  // Given up at once: nothing appears, nothing that was there changes.
  const FileResult<OutputFile> output = CreateOutput(path);
  if (!output) return output.Error();
  return std::nullopt;
}

FileResult<OutputFile> PosixFileSystem::CreateReplacement(const char* path) {
  int error = 0;
  std::optional<Place> place = Locate(path, &error);
  if (!place) return FileError{FileFailure::CannotCreate, error};
  struct stat status {};
  if (fstatat(place->folder.Get(), place->name.c_str(), &status, 0) != 0)
    return ErrorFromErrno(FileFailure::CannotCreate);
  if (!S_ISREG(status.st_mode)) return FileError{FileFailure::CannotCreate, EINVAL};
  FileError refusal{FileFailure::CannotCreate};
  std::optional<Replaced> replaced = OpenReplaced(*place, /*heldInputAllowed=*/true, &refusal);
  if (!replaced) return refusal;
  if (flock(replaced->fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? FileError{FileFailure::InUse}
                                : ErrorFromErrno(FileFailure::CannotCreate);
  }
  // The file as the run read it, when it holds it as input: a change since then, even
  // before the lock, is another writer's.
  const std::optional<PlaceId> placeId = IdOfPlace(*place);
  const std::optional<FileStamp> read = placeId ? TheHeldInputs().StampAt(*placeId) : std::nullopt;
  if (read && !SameStamp(*read, replaced->stamp)) return FileError{FileFailure::InputChanged};
  replaced->mustStayTheSame = true;
  return CreateTemporaryOutput(std::move(*place), std::move(replaced), temporaries_);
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
