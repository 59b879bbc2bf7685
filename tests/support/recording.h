// Recording fakes: an owner that keeps every message, and a file system that passes
// through to the real one while recording (and optionally failing) output writes.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/file_system.h"
#include "convert/message_owner.h"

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
  std::unique_ptr<InputFile> OpenInputFile(const char* path) override;
  std::unique_ptr<OutputFile> OpenOutputFile(const char* path) override;
  void DeleteOutputFile(const char* path) override;
  std::unique_ptr<OutputFile> CreateFileBeside(const char* path, std::string* createdPath) override;
  bool MoveOver(const char* from, const char* to) override;
  int LastError() const override { return NativeFileSystem().LastError(); }

  // Acquisitions and releases of the input, its mapping and view, and output deletions.
  std::vector<std::string> events;
  // The size of every write, in order.
  std::vector<std::uint32_t> writes;
  int outputOpens = 0;
  std::vector<std::string> deletions;
  // Writes with this 0-based index (and later ones) fail as a full disk would.
  std::size_t failWritesFrom = SIZE_MAX;
  // Called before each write with its index, e.g. to change the input mid-run.
  std::function<void(std::size_t)> beforeWrite;
  // Every size query of an input after its first reports this many bytes fewer, as if
  // another process cut the file between the two.
  std::uint64_t laterSizesShortBy = 0;
  // Makes MoveOver fail without moving anything.
  bool failMoves = false;
};

// Runs Expand and then Compress from `input` to `output` (offset text "00000000") and
// expects each to end in `outcome` after `message` alone.
void ExpectEachModeEndsWith(const std::string& input, const std::string& output,
                            ConversionOutcome outcome, const Message& message);

}  // namespace vellox::testing
