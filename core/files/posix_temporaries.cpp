#include "core/files/posix_temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <utility>

namespace vellox::posix {
namespace {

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

}  // namespace

// The temporary files that have a name now, for the handler of the termination signals to
// remove by folder and name. Slots, as for the watched views in posix_inputs.cpp.
struct NamedTemporary {
  std::atomic<bool> taken{false};
  std::atomic<int> folder{-1};
  char name[kTemporaryNameLength + 1] = {};
};

namespace {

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

}  // namespace

Temporary::~Temporary() {
  if (name_.empty()) return;
  const TerminationSignalsHeld held;
  unlinkat(folder_, name_.c_str(), 0);
  ForgetNamedTemporary(record_);
}

std::optional<Temporary> Temporary::Create(int folder, mode_t mode, TemporaryFiles kind,
                                           int* error) {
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

bool Temporary::GiveAName() {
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

bool Temporary::Close() {
  const int result = close(fd_.Release());
  return result == 0 || errno == EINTR;
}

bool Temporary::MoveTo(const std::string& name) {
  const TerminationSignalsHeld held;
  if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return false;
  ForgetNamedTemporary(record_);
  record_ = nullptr;
  name_.clear();
  return true;
}

void Temporary::Named(const std::string& name) {
  name_ = name;
  record_ = RecordNamedTemporary(folder_, name);
}

}  // namespace vellox::posix
