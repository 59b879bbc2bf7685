// The Windows file and memory-mapping services, with the access, sharing and
// dispositions that the conversion relies on. Paths are in the system's ANSI code page,
// where the second byte of a double-byte character may be 0x5C, the backslash:
// separators are found character by character.
#include "core/files/file_system_windows.h"

#include <optional>
#include <string>

namespace vellox {
namespace {

FileError LastErrorAs(FileFailure failure) {
  const DWORD error = GetLastError();
  return {failure, static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE)};
}

// The length of `file` in all 64 bits; none when the system cannot tell it (GetLastError
// says why).
std::optional<std::uint64_t> SizeOf(const WindowsFileCalls& calls, HANDLE file) {
  LARGE_INTEGER size{};
  if (!calls.getFileSizeEx(file, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

class WindowsInputView final : public InputView {
 public:
  WindowsInputView(const WindowsFileCalls& calls, HANDLE mapping, const void* base,
                   std::uint64_t size)
      : calls_(calls), mapping_(mapping), base_(base), size_(size) {}
  ~WindowsInputView() override {
    calls_.unmapViewOfFile(base_);
    calls_.closeHandle(mapping_);
  }
  const unsigned char* Data() const override { return static_cast<const unsigned char*>(base_); }
  std::uint64_t Size() const override { return size_; }
  // The input is open with read sharing only, so nobody can shrink it under the view.
  bool Lost() const override { return false; }

 private:
  WindowsFileCalls calls_;
  HANDLE mapping_;
  const void* base_;
  std::uint64_t size_;
};

class WindowsInputFile final : public InputFile {
 public:
  WindowsInputFile(const WindowsFileCalls& calls, HANDLE file, std::uint64_t size)
      : calls_(calls), file_(file), size_(size) {}
  ~WindowsInputFile() override { calls_.closeHandle(file_); }

  std::uint64_t Size() const override { return size_; }

  FileResult<InputView> MapWhole() override {
    const std::optional<std::uint64_t> size = SizeOf(calls_, file_);
    if (!size) return LastErrorAs(FileFailure::CannotRead);
    if (*size < size_) return FileError{FileFailure::CannotRead, ERROR_FILE_INVALID};
    // A 32-bit process cannot view so much at once; SIZE_T could not even say how much.
    if (size_ > SIZE_MAX) return FileError{FileFailure::TooLargeToMap, ERROR_NOT_ENOUGH_MEMORY};
    // An empty file fails here: a mapping of length 0 cannot be made.
    HANDLE mapping = calls_.createFileMapping(
        file_, /*security=*/nullptr, PAGE_READONLY, static_cast<DWORD>(*size >> 32),
        static_cast<DWORD>(*size & 0xFFFFFFFF), /*name=*/nullptr);
    if (mapping == nullptr) return LastErrorAs(FileFailure::CannotRead);
    void* base = calls_.mapViewOfFileEx(mapping, FILE_MAP_READ, /*offsetHigh=*/0,
                                        /*offsetLow=*/0, static_cast<SIZE_T>(size_),
                                        /*baseAddress=*/nullptr);
    if (base == nullptr) {
      // The address space has no free stretch as long as the file.
      const bool noRoom = GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
      const FileError error =
          LastErrorAs(noRoom ? FileFailure::TooLargeToMap : FileFailure::CannotRead);
      calls_.closeHandle(mapping);
      return error;
    }
    return std::make_unique<WindowsInputView>(calls_, mapping, base, size_);
  }

 private:
  WindowsFileCalls calls_;
  HANDLE file_;
  std::uint64_t size_;
};

class WindowsOutputFile final : public OutputFile {
 public:
  // A non-empty `replaces` is the file that Commit() moves this one over.
  WindowsOutputFile(const WindowsFileCalls& calls, HANDLE file, std::string path,
                    std::string replaces = {})
      : calls_(calls), file_(file), path_(std::move(path)), replaces_(std::move(replaces)) {}
  // The system itself refuses to delete a read-only file, a folder or a device.
  ~WindowsOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) calls_.closeHandle(file_);
    if (!committed_) calls_.deleteFile(path_.c_str());
  }

  std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) override {
    DWORD written = 0;
    if (!calls_.writeFile(file_, data, count, &written, /*overlapped=*/nullptr)) {
      return LastErrorAs(FileFailure::CannotWrite);
    }
    // A short write leaves bytes out of the file: the disk is full.
    if (written != count) return FileError{FileFailure::CannotWrite, ERROR_DISK_FULL};
    return std::nullopt;
  }

  std::optional<FileError> Commit() override {
    if (calls_.getFileType(file_) == FILE_TYPE_DISK && !calls_.setEndOfFile(file_)) {
      return LastErrorAs(FileFailure::CannotWrite);
    }
    if (!replaces_.empty()) {
      calls_.closeHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
      if (!calls_.moveFileEx(path_.c_str(), replaces_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return LastErrorAs(FileFailure::CannotWrite);
      }
    }
    committed_ = true;
    return std::nullopt;
  }

 private:
  WindowsFileCalls calls_;
  HANDLE file_;
  std::string path_;
  std::string replaces_;
  bool committed_ = false;
};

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

FileResult<InputFile> WindowsFileSystem::OpenInput(const char* path) {
  HANDLE file = calls_.createFile(path, GENERIC_READ, FILE_SHARE_READ, /*security=*/nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, /*templateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorAs(FileFailure::CannotOpen);
  const std::optional<std::uint64_t> size = SizeOf(calls_, file);
  if (!size) {
    const FileError error = LastErrorAs(FileFailure::CannotRead);
    calls_.closeHandle(file);
    return error;
  }
  return std::make_unique<WindowsInputFile>(calls_, file, *size);
}

namespace {

// The handle CreateOutput writes to; INVALID_HANDLE_VALUE after a failure that
// OutputOpenError() then tells.
HANDLE OpenOutputHandle(const WindowsFileCalls& calls, const char* path) {
  return calls.createFile(path, GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          /*security=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          /*templateFile=*/nullptr);
}

FileError OutputOpenError() {
  // The input is held without write sharing; so is any file another program reads that
  // way, which the system does not tell apart.
  const bool held = GetLastError() == ERROR_SHARING_VIOLATION;
  return LastErrorAs(held ? FileFailure::NamesTheInput : FileFailure::CannotCreate);
}

}  // namespace

FileResult<OutputFile> WindowsFileSystem::CreateOutput(const char* path) {
  HANDLE file = OpenOutputHandle(calls_, path);
  if (file == INVALID_HANDLE_VALUE) return OutputOpenError();
  return std::make_unique<WindowsOutputFile>(calls_, file, path);
}

std::optional<FileError> WindowsFileSystem::ProbeOutput(const char* path) {
  HANDLE file = OpenOutputHandle(calls_, path);
  if (file == INVALID_HANDLE_VALUE) return OutputOpenError();
  // OPEN_ALWAYS says so when the file was there already.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  calls_.closeHandle(file);
  if (created) calls_.deleteFile(path);
  return std::nullopt;
}

FileResult<OutputFile> WindowsFileSystem::CreateReplacement(const char* path) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
    return LastErrorAs(FileFailure::CannotCreate);
  // CREATE_NEW refuses a name that exists, so the first free one is taken.
  constexpr unsigned kNamesToTry = 100;
  const unsigned first = GetCurrentProcessId() * 7919u + GetTickCount();
  for (unsigned i = 0; i < kNamesToTry; ++i) {
    const std::string name = std::string(path) + ".vellox-" + std::to_string(first + i) + ".tmp";
    HANDLE file =
        calls_.createFile(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          /*security=*/nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          /*templateFile=*/nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return std::make_unique<WindowsOutputFile>(calls_, file, name, path);
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return LastErrorAs(FileFailure::CannotCreate);
}

bool WindowsFileSystem::CreateFolders(const char* path) {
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

bool WindowsFileSystem::Exists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

FileSystem& NativeFileSystem() {
  static WindowsFileSystem files;
  return files;
}

std::string SystemErrorText(int systemCode) {
  char buffer[512];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      /*source=*/nullptr, static_cast<DWORD>(systemCode),
                                      /*language=*/0, buffer, sizeof buffer, /*arguments=*/nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(systemCode) : text;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  bool endsInSeparator = false;
  ForEachCharacter(folder, [&](std::size_t at) {
    endsInSeparator = IsSeparator(folder[at]) || folder[at] == ':';
  });
  return endsInSeparator ? folder + name : folder + '\\' + name;
}

}  // namespace vellox
