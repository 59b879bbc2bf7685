// The file an output replaces, and the owner, mode and extended attributes that its
// replacement takes over from it.
#pragma once

#include <optional>

#include "core/files/file_system.h"
#include "core/files/posix_places.h"

namespace vellox::posix {

// Gives `to` the owner, extended attributes and mode of `from`. An owner or group that
// cannot be kept takes the setuid or setgid bit with it, which would otherwise now act
// for the one who ran this. In this order: a change of owner clears setuid bits and file
// capabilities, and so do writes, which is why a commit applies all of it again.
std::optional<FileError> CopyOwnerAndAttributes(int from, int to, FileFailure failure);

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
std::optional<Replaced> OpenReplaced(const Place& place, bool heldInputAllowed, FileError* error);

}  // namespace vellox::posix
