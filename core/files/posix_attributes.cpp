/*
 * Carries the owner, extended attributes and mode of one open file over to another, and opens the
 * file that an output is to replace. The copy works on descriptors, so a rename meanwhile cannot
 * change which files are meant. The attribute helpers leave their reason in errno, which must be
 * read before another call overwrites it.
 */
#include "core/files/posix_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "core/files/posix_inputs.h"

namespace vellox::posix {
namespace {

// The names of a file's extended attributes, each ended by a zero, or false with errno.
bool ExtendedAttributeNames(int fd, std::vector<char>* names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    // A file system without extended attributes counts as a file that has none, so the copy goes
    // on.
    if (size < 0) return errno == ENOTSUP ? (names->clear(), true) : false;
    names->resize(static_cast<std::size_t>(size));
    const ssize_t listed = flistxattr(fd, names->data(), names->size());
    if (listed >= 0) {
      names->resize(static_cast<std::size_t>(listed));
      return true;
    }
    // The list outgrew the buffer between the two calls, so it is measured again.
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
  // Each step skips a name and its zero: "user.a" and "user.b" fill 14 bytes, start at 0 and 7,
  // and the loop ends at 14.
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
    // ENODATA means that the attribute is already gone, which is what was wanted.
    if (std::find(kept.begin(), kept.end(), name) == kept.end() &&
        fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return errno;
    }
  }
  std::vector<char> value, present;
  for (const std::string& name : kept) {
    if (!ExtendedAttribute(from, name.c_str(), &value)) return errno;
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    // Kept because the read below may overwrite errno: the caller learns why the setting failed.
    const int error = errno;
    if (!ExtendedAttribute(to, name.c_str(), &present) || present != value) return error;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileError> CopyOwnerAndAttributes(int from, int to, FileFailure failure) {
  struct stat source {};
  if (fstat(from, &source) != 0) return ErrorFromErrno(failure);
  // Root keeps both; anyone else may still keep the group, if they belong to it.
  if (fchown(to, source.st_uid, source.st_gid) != 0 &&
      fchown(to, static_cast<uid_t>(-1), source.st_gid) != 0 && errno != EPERM && errno != EINVAL) {
    return ErrorFromErrno(failure);
  }
  // Asked again, because the calls above may have changed the group alone or nothing.
  struct stat copy {};
  if (fstat(to, &copy) != 0) return ErrorFromErrno(failure);
  mode_t mode = source.st_mode & 07777;
  // From 06755, a copy that got the group but not the owner ends with 02755.
  if (copy.st_uid != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (copy.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  if (const std::optional<int> error = CopyExtendedAttributes(from, to))
    return FileError{failure, *error};
  // Last, because setting an access list can also rewrite permission bits.
  if (fchmod(to, mode) != 0) return ErrorFromErrno(failure);
  return std::nullopt;
}

// Nothing is truncated here, and the checks ask the open descriptor, so they hold for the very
// file that is returned. O_NOFOLLOW refuses a symlink at the name, and O_NONBLOCK keeps the open
// from waiting on a FIFO. On refusal the descriptor closes itself.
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

}  // namespace vellox::posix
