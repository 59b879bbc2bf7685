#pragma once

#include <cstdint>
#include <memory>

#include "convert/file_system.h"

namespace vellox {

// The values of the platform's PAGE_READONLY and FILE_MAP_READ.
inline constexpr std::uint32_t kPageReadOnly = 2;
inline constexpr std::uint32_t kFileMapRead = 4;

// A read-only mapping of an input file: one mapping object and one view of it.
class MappedInputFile {
 public:
  MappedInputFile() = default;
  MappedInputFile(const MappedInputFile&) = delete;
  MappedInputFile& operator=(const MappedInputFile&) = delete;
  ~MappedInputFile() { Unmap(); }

  // Maps `length` bytes from `offset` (0: up to the end of the file). Returns 0 when the
  // view exists, else the system's failure code; after a failure nothing is held.
  int Map(FileSystem& files, InputFile& file, std::uint32_t length, std::uint64_t offset,
          std::uint32_t protection, std::uint32_t access);
  // Releases the view, then the mapping object; harmless when nothing is mapped.
  int Unmap();

  // Start of the view, or null while nothing is mapped.
  const unsigned char* BaseAddress() const { return view_ ? view_->Data() : nullptr; }
  // The view's length in bytes, or 0 while nothing is mapped.
  std::uint32_t Length() const { return view_ ? length_ : 0; }
  // True once the file shrank under the view (see MappedView::Lost).
  bool Lost() const { return view_ && view_->Lost(); }

 private:
  std::unique_ptr<FileMapping> mapping_;
  std::unique_ptr<MappedView> view_;
  std::uint32_t length_ = 0;
};

}  // namespace vellox
