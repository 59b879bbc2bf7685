// What the parts of the POSIX file layer share: which file is which and how it stood,
// descriptors that close themselves, and where a path leads, by open folder and name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "core/files/file_system.h"

namespace vellox::posix {

using FileId = std::pair<dev_t, ino_t>;

FileId IdOf(const struct stat& status);

// What tells one state of a file from another: which file it is, its length, and when its
// bytes and its attributes last changed.
struct FileStamp {
  FileId id;
  off_t size;
  struct timespec modified;
  struct timespec changed;
};

FileStamp StampOf(const struct stat& status);

bool SameStamp(const FileStamp& a, const FileStamp& b);

// A regular file without any write permission bit stands for the read-only attribute,
// which even an administrator cannot write through.
bool IsReadOnly(const struct stat& status);

FileError ErrorFromErrno(FileFailure failure);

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

// Follows the last part of `path` through symlinks that lead to a regular file or to
// nothing, so that the file they lead to is the one written. A link to anything else (a
// device, /dev/stdout) is kept: opening it reaches what it leads to.
std::optional<Place> Locate(const char* path, int* error);

// The name of an entry, by its folder's identity: spelled any way, a path leads to one.
using PlaceId = std::pair<FileId, std::string>;

std::optional<PlaceId> IdOfPlace(const Place& place);

}  // namespace vellox::posix
