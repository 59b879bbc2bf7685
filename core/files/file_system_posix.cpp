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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/files/posix_attributes.h"
#include "core/files/posix_inputs.h"
#include "core/files/posix_places.h"
#include "core/files/posix_temporaries.h"

namespace vellox {

using posix::CopyOwnerAndAttributes;
using posix::ErrorFromErrno;
using posix::FileStamp;
using posix::HeldInput;
using posix::IdOf;
using posix::IdOfPlace;
using posix::Locate;
using posix::OpenReplaced;
using posix::Place;
using posix::PlaceId;
using posix::PosixInputFile;
using posix::Replaced;
using posix::SameStamp;
using posix::StampOf;
using posix::Temporary;
using posix::TheHeldInputs;
using posix::UniqueFd;

namespace {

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
