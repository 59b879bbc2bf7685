#include "tests/support/recording.h"

#include <algorithm>

#include <gtest/gtest.h>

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

class RecordingView final : public MappedView {
 public:
  RecordingView(std::unique_ptr<MappedView> view, std::vector<std::string>& events)
      : view_(std::move(view)), events_(events) {
    events_.push_back("map view");
  }
  ~RecordingView() override { events_.push_back("unmap view"); }
  const unsigned char* Data() const override { return view_->Data(); }
  bool Lost() const override { return view_->Lost(); }

 private:
  std::unique_ptr<MappedView> view_;
  std::vector<std::string>& events_;
};

class RecordingMapping final : public FileMapping {
 public:
  RecordingMapping(std::unique_ptr<FileMapping> mapping, std::vector<std::string>& events)
      : mapping_(std::move(mapping)), events_(events) {
    events_.push_back("create mapping");
  }
  ~RecordingMapping() override { events_.push_back("close mapping"); }
  std::unique_ptr<MappedView> MapView(std::uint32_t access, std::uint64_t offset,
                                      std::uint32_t length) override {
    std::unique_ptr<MappedView> view = mapping_->MapView(access, offset, length);
    if (!view) return nullptr;
    return std::make_unique<RecordingView>(std::move(view), events_);
  }

 private:
  std::unique_ptr<FileMapping> mapping_;
  std::vector<std::string>& events_;
};

class RecordingInput final : public InputFile {
 public:
  RecordingInput(std::unique_ptr<InputFile> file, std::vector<std::string>& events,
                 std::uint64_t laterSizesShortBy)
      : file_(std::move(file)), events_(events), laterSizesShortBy_(laterSizesShortBy) {
    events_.push_back("open input");
  }
  ~RecordingInput() override { events_.push_back("close input"); }
  std::optional<std::uint64_t> Size() const override {
    std::optional<std::uint64_t> size = file_->Size();
    if (size && sizeQueries_++ > 0) *size -= std::min(*size, laterSizesShortBy_);
    return size;
  }
  std::unique_ptr<FileMapping> CreateMapping(std::uint32_t protection,
                                             std::uint64_t maximumSize) override {
    std::unique_ptr<FileMapping> mapping = file_->CreateMapping(protection, maximumSize);
    if (!mapping) return nullptr;
    return std::make_unique<RecordingMapping>(std::move(mapping), events_);
  }

 private:
  std::unique_ptr<InputFile> file_;
  std::vector<std::string>& events_;
  std::uint64_t laterSizesShortBy_;
  mutable int sizeQueries_ = 0;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << "{\"" << message.text << "\", \"" << message.caption << "\", "
             << static_cast<unsigned>(message.style) << "}";
}

std::unique_ptr<InputFile> RecordingFileSystem::OpenInputFile(const char* path) {
  std::unique_ptr<InputFile> file = NativeFileSystem().OpenInputFile(path);
  if (!file) return nullptr;
  return std::make_unique<RecordingInput>(std::move(file), events, laterSizesShortBy);
}

std::unique_ptr<OutputFile> RecordingFileSystem::OpenOutputFile(const char* path) {
  ++outputOpens;
  std::unique_ptr<OutputFile> file = NativeFileSystem().OpenOutputFile(path);
  if (!file) return nullptr;
  return std::make_unique<RecordingOutputFile>(std::move(file), *this);
}

void RecordingFileSystem::DeleteOutputFile(const char* path) {
  deletions.emplace_back(path);
  events.push_back("delete output");
  NativeFileSystem().DeleteOutputFile(path);
}

std::unique_ptr<OutputFile> RecordingFileSystem::CreateFileBeside(const char* path,
                                                                  std::string* createdPath) {
  ++outputOpens;
  std::unique_ptr<OutputFile> file = NativeFileSystem().CreateFileBeside(path, createdPath);
  if (!file) return nullptr;
  events.push_back("create beside");
  return std::make_unique<RecordingOutputFile>(std::move(file), *this);
}

bool RecordingFileSystem::MoveOver(const char* from, const char* to) {
  events.push_back("move over");
  return !failMoves && NativeFileSystem().MoveOver(from, to);
}

void ExpectEachModeEndsWith(const std::string& input, const std::string& output,
                            ConversionOutcome outcome, const Message& message) {
  for (ConvertMode mode : {ConvertMode::Expand, ConvertMode::Compress}) {
    RecordingOwner owner;
    EXPECT_EQ(RunConversion({input, output, "00000000", mode}, owner), outcome)
        << (mode == ConvertMode::Expand ? "Expand" : "Compress");
    EXPECT_EQ(owner.messages, std::vector<Message>{message});
  }
}

}  // namespace vellox::testing
