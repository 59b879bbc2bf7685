// The POSIX backend of the file layer, for those who need to tune it (the tests).
#pragma once

#include <chrono>

#include "core/files/file_system.h"

namespace vellox {

// How long a write waits for room before it fails: a fifo or pipe whose reader never
// reads must not hold the run.
inline constexpr std::chrono::milliseconds kDefaultWriteWait{5000};

// How a new regular file is kept out of sight until its commit: unnamed (O_TMPFILE), where
// the file system has such files, or always under a short hidden name, which a kill -9
// leaves behind and which SIGINT, SIGTERM and SIGHUP remove.
enum class TemporaryFiles { UnnamedWherePossible, Named };

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(std::chrono::milliseconds writeWait = kDefaultWriteWait,
                           TemporaryFiles temporaries = TemporaryFiles::UnnamedWherePossible)
      : writeWait_(writeWait), temporaries_(temporaries) {}

  FileResult<InputFile> OpenInput(const char* path) override;
  FileResult<OutputFile> CreateOutput(const char* path) override;
  std::optional<FileError> ProbeOutput(const char* path) override;
  FileResult<OutputFile> CreateReplacement(const char* path) override;
  bool CreateFolders(const char* path) override;
  bool Exists(const char* path) override;

 private:
  std::chrono::milliseconds writeWait_;
  TemporaryFiles temporaries_;
};

}  // namespace vellox
