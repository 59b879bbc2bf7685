// "-" as a path on the command line: standard input as INPUT, standard output as OUTPUT.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/codec/stream_writers.h"
#include "core/files/file_system.h"

namespace vellox::cli {

inline constexpr char kStandardStream[] = "-";

// The native file system, except that the input "-" is standard input, read whole into
// memory when it is opened (a failed read fails the open; of more than `sizeLimit` bytes
// only `sizeLimit` + 1 are read, enough to tell it is too large), and the output "-" is
// standard output, written as the run goes and never discarded: a failed run has written
// what it wrote.
class StandardStreamFiles final : public FileSystem {
 public:
  // The largest input a run takes is one byte under 4 GiB.
  static constexpr std::uint64_t kInputSizeLimit = kFourGiB - 1;

  StandardStreamFiles(FileSystem& native, std::FILE* in, std::FILE* out,
                      std::uint64_t sizeLimit = kInputSizeLimit)
      : native_(native), in_(in), out_(out), sizeLimit_(sizeLimit) {}

  FileResult<InputFile> OpenInput(const char* path) override;
  FileResult<OutputFile> CreateOutput(const char* path) override;
  std::optional<FileError> ProbeOutput(const char* path) override {
    return native_.ProbeOutput(path);
  }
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
  std::uint64_t sizeLimit_;
};

}  // namespace vellox::cli
