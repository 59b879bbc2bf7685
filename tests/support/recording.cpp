#include "tests/support/recording.h"

namespace vellox::testing {
namespace {

class RecordingOutputFile final : public OutputFile {
 public:
  RecordingOutputFile(std::unique_ptr<OutputFile> file, RecordingFileSystem& owner)
      : file_(std::move(file)), owner_(owner) {}

  bool Write(const unsigned char* data, std::uint32_t count) override {
    const std::size_t index = owner_.writes.size();
    owner_.writes.push_back(count);
    if (owner_.beforeWrite) owner_.beforeWrite(index);
    if (index >= owner_.failWritesFrom) return false;
    return file_->Write(data, count);
  }
  bool EndAtCurrentPosition() override { return file_->EndAtCurrentPosition(); }

 private:
  std::unique_ptr<OutputFile> file_;
  RecordingFileSystem& owner_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << "{\"" << message.text << "\", \"" << message.caption << "\", "
             << static_cast<unsigned>(message.style) << "}";
}

std::unique_ptr<InputFile> RecordingFileSystem::OpenInputFile(const char* path) {
  return NativeFileSystem().OpenInputFile(path);
}

std::unique_ptr<OutputFile> RecordingFileSystem::OpenOutputFile(const char* path) {
  ++outputOpens;
  std::unique_ptr<OutputFile> file = NativeFileSystem().OpenOutputFile(path);
  if (!file) return nullptr;
  return std::make_unique<RecordingOutputFile>(std::move(file), *this);
}

void RecordingFileSystem::DeleteOutputFile(const char* path) {
  deletions.emplace_back(path);
  NativeFileSystem().DeleteOutputFile(path);
}

}  // namespace vellox::testing
