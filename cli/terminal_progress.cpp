/*
 * Feeds one of two byte counts to the progress meter, and clears the meter's line before a message
 * is passed on, so that the two do not share a line.
 */
#include "cli/terminal_progress.h"

namespace vellox::cli {

void TerminalProgress::Advanced(std::uint64_t inputDone, std::uint64_t inputLength,
                                std::uint64_t outputDone) {
  const auto now = ProgressMeter::Clock::now();
  if (count_ == ProgressCount::InputShare) {
    meter_.Advanced(inputDone, inputLength, now);
  } else {
    // The input's length is no total for bytes written, so none is given.
    meter_.Advanced(outputDone, /*total=*/0, now);
  }
}

void TerminalProgress::ShowMessage(const char* text, const char* caption, MessageStyle style) {
  meter_.Clear();
  messages_.ShowMessage(text, caption, style);
}

void TerminalProgress::Notify(Notice notice, const char* subject, const NoticeDetails& details) {
  meter_.Clear();
  messages_.Notify(notice, subject, details);
}

}  // namespace vellox::cli
