// What the core asks of files, by intent: an input to read whole, an output that is kept
// only when committed, folders to put outputs in. One backend per platform
// (file_system_posix.cpp, file_system_windows.cpp), chosen by the build; the core sees
// only this interface. Every failure says what went wrong and carries the system's code.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vellox {

enum class FileFailure {
  CannotOpen,     // an input that is missing, a folder, not readable
  CannotRead,     // an input whose size or bytes cannot be had: empty, not a regular file,
                  // unmappable, shrunk
  TooLargeToMap,  // an input longer than the address space has room to view whole
  CannotCreate,   // an output that cannot be opened for writing
  NamesTheInput,  // an output that names a file held as input (Windows: held by anyone)
  CannotWrite,    // a write or the commit of an output failed
  HasOtherLinks,  // a file to replace that more than one name leads to: a new file would
                  // part them
  InUse,          // a file to replace that another run is replacing now
  InputChanged,   // a file replaced in place that someone changed during the run
};

struct FileError {
  FileFailure failure;
  // errno or GetLastError(); 0 when the layer refused by a rule of its own.
  int systemCode = 0;
};

// The system's own words for `systemCode` ("No such file or directory"), for messages.
std::string SystemErrorText(int systemCode);

// A file object, or why there is none.
template <typename File>
class FileResult {
 public:
  template <typename Derived>
  requires std::convertible_to<Derived*, File*> FileResult(std::unique_ptr<Derived> file)
      : value_(std::unique_ptr<File>(std::move(file))) {}
  FileResult(FileError error) : value_(error) {}

  explicit operator bool() const { return std::holds_alternative<std::unique_ptr<File>>(value_); }
  File& operator*() const { return *std::get<std::unique_ptr<File>>(value_); }
  File* operator->() const { return std::get<std::unique_ptr<File>>(value_).get(); }
  // Hands the file over; the result is empty afterwards.
  std::unique_ptr<File> Take() { return std::move(std::get<std::unique_ptr<File>>(value_)); }
  const FileError& Error() const { return std::get<FileError>(value_); }

 private:
  std::variant<std::unique_ptr<File>, FileError> value_;
};

// Read-only bytes of a whole input: a mapped file now, plain memory later.
class InputView {
 public:
  virtual ~InputView() = default;
  virtual const unsigned char* Data() const = 0;
  virtual std::uint64_t Size() const = 0;
  // True once the bytes seen stopped being the input's (the file shrank under the view);
  // the lost part then reads as zeros instead of faulting, in every view that lives.
  virtual bool Lost() const = 0;
  // Lets the system take back the pages of bytes already read: the whole pages among the
  // `count` bytes at `first`, which lie in the view. Reading them again brings them back,
  // so only the cost changes.
  virtual void ReleasePages(const unsigned char* first, std::uint64_t count) const {
    static_cast<void>(first);
    static_cast<void>(count);
  }
};

// An input opened for reading. Others may read it but cannot write to it or delete it
// while this object lives; in this process it cannot be created as an output.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // The length taken when the file was opened, in bytes.
  virtual std::uint64_t Size() const = 0;
  // Maps the whole file read-only. Fails with TooLargeToMap on a file too large for the
  // address space (a size that does not fit size_t is refused before the system is asked),
  // and with CannotRead on an empty file, on one that cannot be mapped otherwise, and on
  // one that has shrunk since it was opened. The view must be released before this object.
  virtual FileResult<InputView> MapWhole() = 0;
};

// An output being written from its first byte. On POSIX a regular file is written as a
// new file that only Commit() puts under its name; devices, fifos and sockets are written
// as the run goes. Destroyed without Commit(), it is discarded: nothing new appears under
// its name and a file that was there is as it was (on Windows, where the file is written
// directly, it is removed if this run opened it and it is a regular file, even one the
// umask made read-only); other kinds of file are only closed.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all `count` bytes at the current position; a short write is a failure.
  virtual std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) = 0;
  // Keeps what was written, and nothing after it: on POSIX synced to the disk and moved
  // over the name in one step, then the folder synced, so the name holds the old file or
  // the whole new one; on Windows the file is ended at the current position. Nothing may
  // be written after it. After a failure the output is as after a discard, except when
  // only the last sync of the folder failed (the new file is then in place).
  virtual std::optional<FileError> Commit() = 0;
};

class FileSystem {
 public:
  // Opens an existing file for reading, with read sharing only, and takes its size.
  // CannotOpen: no such file, a folder, no permission; CannotRead: no size (a fifo, a
  // device or a socket has none).
  virtual FileResult<InputFile> OpenInput(const char* path) = 0;
  // Opens `path` for writing from its first byte, creating it if it does not exist; an
  // output that is a symlink is written at the file it leads to. On POSIX a regular file
  // that is there is replaced at the commit by a file with its owner (or without setuid and
  // setgid bits when the owner cannot be kept), mode and extended attributes.
  // CannotCreate: a folder, a missing folder, a read-only file that the run did not
  // create, a file the user may not write (a running program), a fifo with no reader;
  // NamesTheInput: a file held as input; HasOtherLinks (POSIX): a file with other names.
  virtual FileResult<OutputFile> CreateOutput(const char* path) = 0;
  // Fails as CreateOutput(path) would, and otherwise leaves everything as it was: a file
  // that was there is untouched, one that was not is not there. A dry run's check.
  virtual std::optional<FileError> ProbeOutput(const char* path) = 0;
  // Creates a new file in the folder of the file that `path` leads to, that no name leads
  // to yet (on POSIX with that file's owner, mode and extended attributes, as CreateOutput
  // keeps them). Its Commit() also moves it over that file in one step, so `path` names the
  // old file or the new one, never neither; without a commit, or when the move fails, the
  // new file is removed. On Windows nothing may hold the file at `path` open at the
  // commit. On POSIX the file is locked against other replacements until the object goes
  // (a second one fails with InUse, it does not wait); InputChanged, here or at the commit
  // (which then leaves everything as it was): the file at `path` is no longer the one this
  // process opened as input there (or, with none open, the one found here), or its size or
  // its times of change differ from then.
  // CannotCreate: a missing file, a read-only file, one the user may not write, a folder
  // that takes no new file; HasOtherLinks, InUse, InputChanged (POSIX).
  virtual FileResult<OutputFile> CreateReplacement(const char* path) = 0;
  // Creates the folder at `path` and any missing folders above it. True when a folder is
  // at `path` afterwards, whether or not it was there before.
  virtual bool CreateFolders(const char* path) = 0;
  // True when anything is at `path`: a file, a folder, a link (even one that leads nowhere).
  virtual bool Exists(const char* path) = 0;

 protected:
  ~FileSystem() = default;
};

// The file system of the platform this build is for.
FileSystem& NativeFileSystem();

// The path of `name` inside `folder`, with one separator between them.
std::string PathInFolder(const std::string& folder, const std::string& name);

}  // namespace vellox
