// The progress line of a run whose messages go to a terminal.
#pragma once

#include <cstdio>

#include "cli/progress_meter.h"
#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"

namespace vellox::cli {

// What the line counts: the bytes written (Expand, whose input has no known end), or the
// bytes of the input read, with their share of it (Compress, extract).
enum class ProgressCount { OutputBytes, InputShare };

// Draws the run's progress on `terminal` and passes its messages on to `messages`,
// erasing the line before each one.
class TerminalProgress final : public ProgressObserver, public MessageOwner {
 public:
  TerminalProgress(std::FILE* terminal, MessageOwner& messages, ProgressCount count)
      : meter_(terminal, ProgressMeter::Clock::now()), messages_(messages), count_(count) {}

  void Advanced(std::uint64_t inputDone, std::uint64_t inputLength,
                std::uint64_t outputDone) override;
  void ShowMessage(const char* text, const char* caption, MessageStyle style) override;
  void Notify(Notice notice, const char* subject, const NoticeDetails& details) override;
  // Erases the line, so that something else can be printed on the terminal.
  void Clear() { meter_.Clear(); }

 private:
  ProgressMeter meter_;
  MessageOwner& messages_;
  ProgressCount count_;
};

}  // namespace vellox::cli
