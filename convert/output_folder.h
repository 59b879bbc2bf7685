// The folder that extracted streams go to. One implementation per platform
// (output_folder_posix.cpp, output_folder_windows.cpp), chosen by the build.
#pragma once

#include <string>

namespace vellox {

// Creates the folder at `path` and any missing folders above it. Returns true when a
// folder is at `path` afterwards, whether or not it was there before.
bool CreateFolders(const char* path);

// True when anything is at `path`: a file, a folder, a link (even one that leads nowhere).
bool PathExists(const char* path);

// The path of `name` inside `folder`, with one separator between them.
std::string PathInFolder(const std::string& folder, const std::string& name);

}  // namespace vellox
