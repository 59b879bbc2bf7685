// "-" as a path on the command line: standard input as INPUT, standard output as OUTPUT.
#pragma once

#include <cstdio>

#include "convert/file_system.h"

namespace vellox::cli {

inline constexpr char kStandardStream[] = "-";

// The native file system, except that the input "-" is standard input, read whole into
// memory when it is opened (a failed read fails the open; more than 4 GiB is read only so
// far as to tell it is too large), and the output "-" is standard output, written as the
// run goes and never discarded: a failed run has written what it wrote.
class StandardStreamFiles final : public FileSystem {
 public:
  StandardStreamFiles(FileSystem& native, std::FILE* in, std::FILE* out)
      : native_(native), in_(in), out_(out) {}

  FileResult<InputFile> OpenInput(const char* path) override;
  FileResult<OutputFile> CreateOutput(const char* path) override;
  // A replacement is always a file of the native system.
  FileResult<OutputFile> CreateReplacement(const char* path) override {
    return native_.CreateReplacement(path);
  }
  bool CreateFolders(const char* path) override { return native_.CreateFolders(path); }
  bool Exists(const char* path) override { return native_.Exists(path); }

 private:
  FileSystem& native_;
  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace vellox::cli
