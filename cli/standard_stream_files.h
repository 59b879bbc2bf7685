// "-" as a path on the command line: standard input as INPUT, standard output as OUTPUT.
#pragma once

#include <cstdio>

#include "convert/file_system.h"

namespace vellox::cli {

inline constexpr char kStandardStream[] = "-";

// The native file system, except that the input "-" is standard input, read whole into
// memory when it is opened (a failed read fails the open; more than 4 GiB is read only so
// far as to tell it is too large), and the output "-" is standard output, written as the
// run goes and never deleted: a failed run has written what it wrote.
class StandardStreamFiles final : public FileSystem {
 public:
  StandardStreamFiles(FileSystem& native, std::FILE* in, std::FILE* out)
      : native_(native), in_(in), out_(out) {}

  std::unique_ptr<InputFile> OpenInputFile(const char* path) override;
  std::unique_ptr<OutputFile> OpenOutputFile(const char* path) override;
  void DeleteOutputFile(const char* path) override;
  int LastError() const override;

 private:
  FileSystem& native_;
  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace vellox::cli
