#include "cli/standard_stream_files.h"

#include <cstdlib>
#include <string_view>

namespace vellox::cli {
namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

bool IsStandardStream(const char* path) { return std::string_view(path) == kStandardStream; }

// Bytes in one malloc'd block, grown with realloc: glibc moves a large block by remapping
// its pages rather than copying them, so reading never needs twice the input's memory.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { std::free(data_); }

  // Reads `stream` to its end, or until it has given more than `limit` bytes.
  bool ReadAll(std::FILE* stream, std::uint64_t limit) {
    while (size_ <= limit) {
      if (size_ == capacity_ && !Grow()) return false;
      const std::size_t got = std::fread(data_ + size_, 1, capacity_ - size_, stream);
      size_ += got;
      if (got == 0) return std::ferror(stream) == 0;
    }
    return true;
  }
  const unsigned char* Data() const { return data_; }
  std::uint64_t Size() const { return size_; }

 private:
  bool Grow() {
    const std::size_t capacity = capacity_ == 0 ? 1 << 16 : capacity_ * 2;
    if (capacity < capacity_) return false;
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

class MemoryView final : public MappedView {
 public:
  explicit MemoryView(const unsigned char* data) : data_(data) {}
  const unsigned char* Data() const override { return data_; }
  bool Lost() const override { return false; }

 private:
  const unsigned char* data_;
};

class MemoryMapping final : public FileMapping {
 public:
  explicit MemoryMapping(const ByteBuffer& bytes) : bytes_(bytes) {}
  std::unique_ptr<MappedView> MapView(std::uint32_t, std::uint64_t offset,
                                      std::uint32_t length) override {
    if (offset + length > bytes_.Size()) return nullptr;
    return std::make_unique<MemoryView>(bytes_.Data() + offset);
  }

 private:
  const ByteBuffer& bytes_;
};

class StandardInput final : public InputFile {
 public:
  bool Read(std::FILE* in) { return bytes_.ReadAll(in, kFourGiB); }
  std::optional<std::uint64_t> Size() const override { return bytes_.Size(); }
  // Like a file's mapping, none for empty input.
  std::unique_ptr<FileMapping> CreateMapping(std::uint32_t, std::uint64_t maximumSize) override {
    if (bytes_.Size() == 0 || maximumSize > bytes_.Size()) return nullptr;
    return std::make_unique<MemoryMapping>(bytes_);
  }

 private:
  ByteBuffer bytes_;
};

class StandardOutput final : public OutputFile {
 public:
  explicit StandardOutput(std::FILE* out) : out_(out) {}
  bool Write(const unsigned char* data, std::uint32_t count) override {
    return std::fwrite(data, 1, count, out_) == count;
  }
  // Nothing to cut: the bytes are on their way; flushing them tells whether they got out.
  bool EndAtCurrentPosition() override { return std::fflush(out_) == 0; }

 private:
  std::FILE* out_;
};

}  // namespace

std::unique_ptr<InputFile> StandardStreamFiles::OpenInputFile(const char* path) {
  if (!IsStandardStream(path)) return native_.OpenInputFile(path);
  auto input = std::make_unique<StandardInput>();
  return input->Read(in_) ? std::move(input) : nullptr;
}

std::unique_ptr<OutputFile> StandardStreamFiles::OpenOutputFile(const char* path) {
  if (!IsStandardStream(path)) return native_.OpenOutputFile(path);
  return std::make_unique<StandardOutput>(out_);
}

void StandardStreamFiles::DeleteOutputFile(const char* path) {
  if (!IsStandardStream(path)) native_.DeleteOutputFile(path);
}

int StandardStreamFiles::LastError() const { return native_.LastError(); }

}  // namespace vellox::cli
