// The Windows file and memory-mapping services, with the access, sharing and
// dispositions that the conversion relies on.
#include <windows.h>

#include <string>

#include "convert/file_system.h"

namespace vellox {
namespace {

class WindowsMappedView final : public MappedView {
 public:
  explicit WindowsMappedView(const void* base) : base_(base) {}
  ~WindowsMappedView() override { UnmapViewOfFile(base_); }
  const unsigned char* Data() const override { return static_cast<const unsigned char*>(base_); }
  // The input is open with read sharing only, so nobody can shrink it under the view.
  bool Lost() const override { return false; }

 private:
  const void* base_;
};

class WindowsFileMapping final : public FileMapping {
 public:
  explicit WindowsFileMapping(HANDLE mapping) : mapping_(mapping) {}
  ~WindowsFileMapping() override { CloseHandle(mapping_); }

  std::unique_ptr<MappedView> MapView(std::uint32_t access, std::uint64_t offset,
                                      std::uint32_t length) override {
    void* base = MapViewOfFileEx(mapping_, access, static_cast<DWORD>(offset >> 32),
                                 static_cast<DWORD>(offset), length, /*baseAddress=*/nullptr);
    if (base == nullptr) return nullptr;
    return std::make_unique<WindowsMappedView>(base);
  }

 private:
  HANDLE mapping_;
};

class WindowsInputFile final : public InputFile {
 public:
  explicit WindowsInputFile(HANDLE file) : file_(file) {}
  ~WindowsInputFile() override { CloseHandle(file_); }

  std::optional<std::uint64_t> Size() const override {
    DWORD high = 0;
    const DWORD low = GetFileSize(file_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return std::nullopt;
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }

  std::unique_ptr<FileMapping> CreateMapping(std::uint32_t protection,
                                             std::uint64_t maximumSize) override {
    HANDLE mapping = CreateFileMappingA(file_, /*security=*/nullptr, protection,
                                        static_cast<DWORD>(maximumSize >> 32),
                                        static_cast<DWORD>(maximumSize), /*name=*/nullptr);
    if (mapping == nullptr) return nullptr;
    return std::make_unique<WindowsFileMapping>(mapping);
  }

 private:
  HANDLE file_;
};

class WindowsOutputFile final : public OutputFile {
 public:
  explicit WindowsOutputFile(HANDLE file) : file_(file) {}
  ~WindowsOutputFile() override { CloseHandle(file_); }

  bool Write(const unsigned char* data, std::uint32_t count) override {
    DWORD written = 0;
    return WriteFile(file_, data, count, &written, /*overlapped=*/nullptr) != FALSE;
  }

  bool EndAtCurrentPosition() override {
    if (GetFileType(file_) != FILE_TYPE_DISK) return true;
    return SetEndOfFile(file_) != FALSE;
  }

 private:
  HANDLE file_;
};

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<InputFile> OpenInputFile(const char* path) override {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, /*security=*/nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, /*templateFile=*/nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsInputFile>(file);
  }

  std::unique_ptr<OutputFile> OpenOutputFile(const char* path) override {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              /*security=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              /*templateFile=*/nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsOutputFile>(file);
  }

  void DeleteOutputFile(const char* path) override { DeleteFileA(path); }

  std::unique_ptr<OutputFile> CreateFileBeside(const char* path,
                                               std::string* createdPath) override {
    // CREATE_NEW fails on a name that exists, so the first free one is taken.
    constexpr unsigned kNamesToTry = 100;
    const unsigned first = GetCurrentProcessId() * 7919u + GetTickCount();
    for (unsigned i = 0; i < kNamesToTry; ++i) {
      const std::string name = std::string(path) + ".vellox-" + std::to_string(first + i) + ".tmp";
      HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                /*security=*/nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                /*templateFile=*/nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        *createdPath = name;
        return std::make_unique<WindowsOutputFile>(file);
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
  }

  bool MoveOver(const char* from, const char* to) override {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  int LastError() const override {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  static WindowsFileSystem files;
  return files;
}

}  // namespace vellox
