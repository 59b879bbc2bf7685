// The Windows backend of the file layer. It reaches the system only through a table of
// the file and mapping calls, so that a test can watch (or bend) every one of them.
#pragma once

#include <windows.h>

#include "core/files/file_system.h"

namespace vellox {

struct WindowsFileCalls {
  decltype(&CreateFileA) createFile = CreateFileA;
  decltype(&GetFileSizeEx) getFileSizeEx = GetFileSizeEx;
  decltype(&CreateFileMappingA) createFileMapping = CreateFileMappingA;
  decltype(&MapViewOfFileEx) mapViewOfFileEx = MapViewOfFileEx;
  decltype(&UnmapViewOfFile) unmapViewOfFile = UnmapViewOfFile;
  decltype(&WriteFile) writeFile = WriteFile;
  decltype(&GetFileType) getFileType = GetFileType;
  decltype(&SetEndOfFile) setEndOfFile = SetEndOfFile;
  decltype(&DeleteFileA) deleteFile = DeleteFileA;
  decltype(&MoveFileExA) moveFileEx = MoveFileExA;
  decltype(&CloseHandle) closeHandle = CloseHandle;
};

class WindowsFileSystem final : public FileSystem {
 public:
  explicit WindowsFileSystem(const WindowsFileCalls& calls = {}) : calls_(calls) {}

  FileResult<InputFile> OpenInput(const char* path) override;
  FileResult<OutputFile> CreateOutput(const char* path) override;
  std::optional<FileError> ProbeOutput(const char* path) override;
  FileResult<OutputFile> CreateReplacement(const char* path) override;
  bool CreateFolders(const char* path) override;
  bool Exists(const char* path) override;

 private:
  WindowsFileCalls calls_;
};

}  // namespace vellox
