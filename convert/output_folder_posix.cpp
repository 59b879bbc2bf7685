#include <sys/stat.h>

#include "convert/output_folder.h"

namespace vellox {

bool CreateFolders(const char* path) {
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

bool PathExists(const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

}  // namespace vellox
