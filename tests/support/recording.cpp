/*
 * Wraps the native file system's files so that a test can see what a run did and make chosen steps
 * fail. Each wrapper forwards to the real object it owns and reports into the RecordingFileSystem
 * that made it, through a reference, so that file system must outlive the files and views it hands
 * out. An input logs its open, map, unmap and close into the same event list as output discards,
 * which lets a test compare their order.
 */
#include "tests/support/recording.h"

#include <gtest/gtest.h>

namespace vellox::testing {
namespace {

class RecordingOutputFile final : public OutputFile {
 public:
  RecordingOutputFile(std::unique_ptr<OutputFile> file, std::string path,
                      RecordingFileSystem& owner)
      : file_(std::move(file)), path_(std::move(path)), owner_(owner) {}
  // The event is logged before file_ is destroyed, since members go after the destructor's body. A
  // failed Commit leaves committed_ false, so it ends here as a discard too.
  ~RecordingOutputFile() override {
    if (committed_) return;
    owner_.discarded.push_back(path_);
    owner_.events.push_back("discard output");
  }

  std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) override {
    const std::size_t index = owner_.writes.size();
    // The attempt is recorded before the hook and the failure check, so writes also counts those
    // that fail, while written grows only on success.
    owner_.writes.push_back(count);
    if (owner_.beforeWrite) owner_.beforeWrite(index);
    // An injected failure never reaches the real file. With failWritesFrom at 2, writes 0 and 1
    // pass through and the third fails.
    if (index >= owner_.failWritesFrom) return FileError{FileFailure::CannotWrite, 0};
    std::optional<FileError> error = file_->Write(data, count);
    if (!error) owner_.written.insert(owner_.written.end(), data, data + count);
    return error;
  }
  std::optional<FileError> Commit() override {
    if (owner_.failCommits) return FileError{FileFailure::CannotWrite, 0};
    std::optional<FileError> error = file_->Commit();
    committed_ = !error;
    return error;
  }

 private:
  std::unique_ptr<OutputFile> file_;
  std::string path_;
  RecordingFileSystem& owner_;
  bool committed_ = false;
};

class RecordingView final : public InputView {
 public:
  RecordingView(std::unique_ptr<InputView> view, std::vector<std::string>& events)
      : view_(std::move(view)), events_(events) {
    events_.push_back("map input");
  }
  ~RecordingView() override { events_.push_back("unmap input"); }
  const unsigned char* Data() const override { return view_->Data(); }
  std::uint64_t Size() const override { return view_->Size(); }
  bool Lost() const override { return view_->Lost(); }

 private:
  std::unique_ptr<InputView> view_;
  std::vector<std::string>& events_;
};

class RecordingInput final : public InputFile {
 public:
  RecordingInput(std::unique_ptr<InputFile> file, RecordingFileSystem& owner)
      : file_(std::move(file)), owner_(owner) {
    owner_.events.push_back("open input");
  }
  ~RecordingInput() override { owner_.events.push_back("close input"); }
  std::uint64_t Size() const override { return file_->Size(); }
  FileResult<InputView> MapWhole() override {
    if (owner_.beforeMap) owner_.beforeMap();
    FileResult<InputView> view = file_->MapWhole();
    // A failed map returns before a RecordingView exists, so the log gets neither "map input" nor
    // "unmap input".
    if (!view) return view;
    return std::make_unique<RecordingView>(view.Take(), owner_.events);
  }

 private:
  std::unique_ptr<InputFile> file_;
  RecordingFileSystem& owner_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << "{\"" << message.text << "\", \"" << message.caption << "\", "
             << static_cast<unsigned>(message.style) << "}";
}

FileResult<InputFile> RecordingFileSystem::OpenInput(const char* path) {
  FileResult<InputFile> file = NativeFileSystem().OpenInput(path);
  if (!file) return file;
  return std::make_unique<RecordingInput>(file.Take(), *this);
}

FileResult<OutputFile> RecordingFileSystem::CreateOutput(const char* path) {
  // Counts attempts: the increment comes before the open, so a failed one is included.
  ++outputOpens;
  FileResult<OutputFile> file = NativeFileSystem().CreateOutput(path);
  if (!file) return file;
  return std::make_unique<RecordingOutputFile>(file.Take(), path, *this);
}

std::optional<FileError> RecordingFileSystem::ProbeOutput(const char* path) {
  return NativeFileSystem().ProbeOutput(path);
}

FileResult<OutputFile> RecordingFileSystem::CreateReplacement(const char* path) {
  ++outputOpens;
  FileResult<OutputFile> file = NativeFileSystem().CreateReplacement(path);
  if (!file) return file;
  // Logged only once the replacement exists; CreateOutput adds no such event.
  events.push_back("create replacement");
  return std::make_unique<RecordingOutputFile>(file.Take(), path, *this);
}

void ExpectEachModeEndsWith(const std::string& input, const std::string& output,
                            ConversionOutcome outcome, const Message& message) {
  for (ConvertMode mode : {ConvertMode::Expand, ConvertMode::Compress}) {
    // A fresh owner for each mode keeps the first run's message out of the second comparison.
    RecordingOwner owner;
    EXPECT_EQ(RunConversion({input, output, "00000000", mode}, owner), outcome)
        << (mode == ConvertMode::Expand ? "Expand" : "Compress");
    EXPECT_EQ(owner.messages, std::vector<Message>{message});
  }
}

}  // namespace vellox::testing
