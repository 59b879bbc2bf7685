// What a conversion run needs from files. One implementation per platform
// (file_system_posix.cpp, file_system_windows.cpp), chosen by the build; the core sees
// only this interface. Every object closes what it holds when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vellox {

// A read-only view of a file's bytes.
class MappedView {
 public:
  virtual ~MappedView() = default;
  virtual const unsigned char* Data() const = 0;
  // True once the file shrank under the view; the lost part then reads as zeros instead
  // of faulting, and the bytes seen are no longer the file's.
  virtual bool Lost() const = 0;
};

class FileMapping {
 public:
  virtual ~FileMapping() = default;
  // Maps `length` bytes from `offset` with `access`. Returns null on failure.
  virtual std::unique_ptr<MappedView> MapView(std::uint32_t access, std::uint64_t offset,
                                              std::uint32_t length) = 0;
};

// A file opened for reading. Others may read it but cannot write to it or delete it
// while this object lives; in this process an attempt to open it for output fails.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // The file's length in bytes, or nullopt when the system cannot tell it.
  virtual std::optional<std::uint64_t> Size() const = 0;
  // Creates a mapping object of `maximumSize` bytes with `protection`. Returns null on
  // failure, always for an empty file.
  virtual std::unique_ptr<FileMapping> CreateMapping(std::uint32_t protection,
                                                     std::uint64_t maximumSize) = 0;
};

// A file opened for writing from its first byte.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all `count` bytes at the current position. Returns false on failure.
  virtual bool Write(const unsigned char* data, std::uint32_t count) = 0;
  // Cuts a regular file at the current position, so no stale tail of an earlier, longer
  // file survives; other kinds of file are left as they are. Returns false on failure.
  virtual bool EndAtCurrentPosition() = 0;
};

class FileSystem {
 public:
  // Opens an existing file for reading, with read sharing only. Null on failure (no such
  // file, a folder, no permission).
  virtual std::unique_ptr<InputFile> OpenInputFile(const char* path) = 0;
  // Opens `path` for writing, creating it if it does not exist, without cutting it.
  // Null on failure: a folder, a missing folder, a read-only file, a file held as input,
  // a fifo with no reader.
  virtual std::unique_ptr<OutputFile> OpenOutputFile(const char* path) = 0;
  // Deletes the file at `path` if the system allows it: a regular, writable file that is
  // not held as input. Anything else is left alone, silently.
  virtual void DeleteOutputFile(const char* path) = 0;
  // Creates a new, empty file for writing in the folder of `path` (through any links),
  // under a name that no file has, and stores that name in `*createdPath`. On POSIX it
  // takes the permissions of `path`. Null on failure, leaving nothing behind.
  virtual std::unique_ptr<OutputFile> CreateFileBeside(const char* path,
                                                       std::string* createdPath) = 0;
  // Puts the file at `from` in the place of the file at `to` (through any links) in one
  // step: `to` names the old file or the new one, never neither. Needs `to` not held
  // open. False on failure, when both are as they were.
  virtual bool MoveOver(const char* from, const char* to) = 0;
  // The system's code for the last failure of this thread, never 0.
  virtual int LastError() const = 0;

 protected:
  ~FileSystem() = default;
};

// The file system of the platform this build is for.
FileSystem& NativeFileSystem();

}  // namespace vellox
