// Paths are in the system's ANSI code page, where the second byte of a double-byte
// character may be 0x5C, the backslash: separators are found character by character.
#include <windows.h>

#include "convert/output_folder.h"

namespace vellox {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The byte positions at which a character of `path` starts.
template <typename Visit>
void ForEachCharacter(const std::string& path, Visit visit) {
  for (std::size_t at = 0; at < path.size(); ++at) {
    visit(at);
    if (IsDBCSLeadByte(static_cast<BYTE>(path[at])) && at + 1 < path.size()) ++at;
  }
}

}  // namespace

bool CreateFolders(const char* path) {
  const std::string full(path);
  // Each folder above the last, then the last; those that exist already (and a drive or
  // share root, which cannot be created) fail harmlessly.
  ForEachCharacter(full, [&](std::size_t at) {
    if (at > 0 && IsSeparator(full[at])) {
      CreateDirectoryA(full.substr(0, at).c_str(), /*security=*/nullptr);
    }
  });
  CreateDirectoryA(path, /*security=*/nullptr);
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

std::string PathInFolder(const std::string& folder, const std::string& name) {
  bool endsInSeparator = false;
  ForEachCharacter(folder, [&](std::size_t at) {
    endsInSeparator = IsSeparator(folder[at]) || folder[at] == ':';
  });
  return endsInSeparator ? folder + name : folder + '\\' + name;
}

}  // namespace vellox
