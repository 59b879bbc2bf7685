/*
 * Turns a path into an open folder and an entry name, and tells files and their states apart by
 * what stat reports. Locate opens the folder first, then looks at one entry at a time, moving to
 * another folder only when a link's target names one. Its failures come back as errno values.
 */
#include "core/files/posix_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace vellox::posix {
namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Finding one more link after this many ends Locate with ELOOP.
constexpr int kMaxLinksFollowed = 40;

// The part before the last '/' ("." when there is none) and the part after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // The root keeps its slash: "/out" gives "/" and "out". "out/" gives an empty name, which Locate
  // refuses.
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
    // readlinkat cuts a long target without saying so. A full buffer may hold only part of it, so
    // only a shorter result is taken as whole.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// Inode numbers repeat across file systems, so the device belongs to the identity.
FileId IdOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

FileStamp StampOf(const struct stat& status) {
  return {IdOf(status), status.st_size, status.st_mtim, status.st_ctim};
}

// The change time catches a rewrite of the same length whose modification time was set back.
bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.id == b.id && a.size == b.size && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

bool IsReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

FileError ErrorFromErrno(FileFailure failure) { return {failure, errno != 0 ? errno : EIO}; }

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
    // A missing entry ends the walk too: its name is still a place where a file can be created.
    if (fstatat(place.folder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(entry.st_mode)) {
      place.name = name;
      return place;
    }
    // This call follows the whole chain of links. ENOENT means that it leads to nothing yet, so
    // the walk goes on to the name to create; other errors keep the link as it is.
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
    // A relative target starts at the folder holding the link, which therefore stays open until
    // the new one has been opened. Without a slash, the target is in the same folder.
    if (target.find('/') != std::string::npos) {
      place.folder = OpenFolder(place.folder.Get(), targetFolder, &place.folderSyncable);
    }
    name = targetName;
  }
}

// Only the folder is asked, so the entry itself need not exist.
std::optional<PlaceId> IdOfPlace(const Place& place) {
  struct stat folder {};
  if (fstat(place.folder.Get(), &folder) != 0) return std::nullopt;
  return PlaceId{IdOf(folder), place.name};
}

}  // namespace vellox::posix
