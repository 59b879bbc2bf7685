#include "cli/standard_stream_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace vellox::cli {
namespace {

bool IsStandardStream(const char* path) { return std::string_view(path) == kStandardStream; }

// Bytes in one malloc'd block, grown with realloc: glibc moves a large block by remapping
// its pages rather than copying them, so reading never needs twice the input's memory.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { std::free(data_); }

  // Reads `stream` to its end, or until it has given `limit` + 1 bytes, and never more.
  // Returns the system's code of a failed read or allocation, 0 on success.
  int ReadAll(std::FILE* stream, std::uint64_t limit) {
    while (size_ <= limit) {
      if (size_ == capacity_ && !Grow(limit + 1)) return ENOMEM;
      errno = 0;
      const std::size_t got = std::fread(data_ + size_, 1, capacity_ - size_, stream);
      size_ += got;
      if (got == 0) return std::ferror(stream) == 0 ? 0 : (errno != 0 ? errno : EIO);
    }
    return 0;
  }
  const unsigned char* Data() const { return data_; }
  std::uint64_t Size() const { return size_; }

 private:
  // Doubles the block, up to `most` bytes, so that no read asks for more.
  bool Grow(std::uint64_t most) {
    const std::uint64_t doubled = capacity_ == 0 ? 1 << 16 : std::uint64_t{capacity_} * 2;
    if (std::min(doubled, most) > SIZE_MAX) return false;
    const auto capacity = static_cast<std::size_t>(std::min(doubled, most));
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) return false;
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = capacity;
    return true;
  }

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class MemoryView final : public InputView {
 public:
  explicit MemoryView(const ByteBuffer& bytes) : bytes_(bytes) {}
  const unsigned char* Data() const override { return bytes_.Data(); }
  std::uint64_t Size() const override { return bytes_.Size(); }
  bool Lost() const override { return false; }

 private:
  const ByteBuffer& bytes_;
};

class StandardInput final : public InputFile {
 public:
  int Read(std::FILE* in, std::uint64_t limit) { return bytes_.ReadAll(in, limit); }
  std::uint64_t Size() const override { return bytes_.Size(); }
  // Like a file, an empty input has nothing to view.
  FileResult<InputView> MapWhole() override {
    if (bytes_.Size() == 0) return FileError{FileFailure::CannotRead};
    return std::make_unique<MemoryView>(bytes_);
  }

 private:
  ByteBuffer bytes_;
};

class StandardOutput final : public OutputFile {
 public:
  explicit StandardOutput(std::FILE* out) : out_(out) {}
  std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) override {
    if (std::fwrite(data, 1, count, out_) == count) return std::nullopt;
    return FileError{FileFailure::CannotWrite, errno};
  }
  // Nothing to cut: the bytes are on their way; flushing them tells whether they got out.
  std::optional<FileError> Commit() override {
    if (std::fflush(out_) == 0) return std::nullopt;
    return FileError{FileFailure::CannotWrite, errno};
  }

 private:
  std::FILE* out_;
};

}  // namespace

FileResult<InputFile> StandardStreamFiles::OpenInput(const char* path) {
  if (!IsStandardStream(path)) return native_.OpenInput(path);
  auto input = std::make_unique<StandardInput>();
  if (const int error = input->Read(in_, sizeLimit_); error != 0) {
    return FileError{FileFailure::CannotOpen, error};
  }
  return FileResult<InputFile>(std::move(input));
}

FileResult<OutputFile> StandardStreamFiles::CreateOutput(const char* path) {
  if (!IsStandardStream(path)) return native_.CreateOutput(path);
  return FileResult<OutputFile>(std::make_unique<StandardOutput>(out_));
}

}  // namespace vellox::cli
