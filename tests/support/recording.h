// Recording fakes: an owner that keeps every message, and a file system that passes
// through to the real one while recording (and optionally failing) output writes.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/codec/conversion.h"
#include "core/files/file_system.h"
#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"

namespace vellox::testing {

struct Message {
  std::string text;
  std::string caption;
  MessageStyle style;
  bool operator==(const Message&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Message& message);

class RecordingOwner final : public MessageOwner {
 public:
  void ShowMessage(const char* text, const char* caption, MessageStyle style) override {
    messages.push_back({text, caption, style});
  }
  std::vector<Message> messages;
};

// Appends every message to an event log, so tests can see it among the file events.
class LoggingOwner final : public MessageOwner {
 public:
  explicit LoggingOwner(std::vector<std::string>& events) : events_(events) {}
  void ShowMessage(const char*, const char* caption, MessageStyle) override {
    events_.push_back(std::string("message ") + caption);
  }

 private:
  std::vector<std::string>& events_;
};

class RecordingFileSystem final : public FileSystem {
 public:
  FileResult<InputFile> OpenInput(const char* path) override;
  FileResult<OutputFile> CreateOutput(const char* path) override;
  std::optional<FileError> ProbeOutput(const char* path) override;
  FileResult<OutputFile> CreateReplacement(const char* path) override;
  bool CreateFolders(const char* path) override { return NativeFileSystem().CreateFolders(path); }
  bool Exists(const char* path) override { return NativeFileSystem().Exists(path); }

  // Acquisitions and releases of the input and its view, and outputs discarded.
  std::vector<std::string> events;
  // The size of every write, in order, and the bytes of those that succeeded.
  std::vector<std::uint32_t> writes;
  std::vector<unsigned char> written;
  int outputOpens = 0;
  // The paths of the outputs given up without a commit.
  std::vector<std::string> discarded;
  // Writes with this 0-based index (and later ones) fail as a full disk would.
  std::size_t failWritesFrom = SIZE_MAX;
  // Called before each write with its index, e.g. to change the input mid-run.
  std::function<void(std::size_t)> beforeWrite;
  // Makes every commit fail, as a move over the replaced file may.
  bool failCommits = false;
  // Called before an input is mapped, e.g. to cut the file after its size was taken.
  std::function<void()> beforeMap;
};

struct Advance {
  std::uint64_t inputDone, inputLength, outputDone;
  bool operator==(const Advance&) const = default;
};

// Keeps every report of progress, in order.
class RecordingProgress final : public ProgressObserver {
 public:
  void Advanced(std::uint64_t inputDone, std::uint64_t inputLength,
                std::uint64_t outputDone) override {
    advances.push_back({inputDone, inputLength, outputDone});
  }
  std::vector<Advance> advances;
};

// Runs Expand and then Compress from `input` to `output` (offset text "00000000") and
// expects each to end in `outcome` after `message` alone.
void ExpectEachModeEndsWith(const std::string& input, const std::string& output,
                            ConversionOutcome outcome, const Message& message);

}  // namespace vellox::testing
