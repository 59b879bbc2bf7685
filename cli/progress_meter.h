// The progress line of a long run on a terminal: bytes done, rate, and the share done
// when the whole is known.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"

namespace vellox::cli {

// "12.5 MiB  3.1 MiB/s  42%" (the share only when given), without a line end.
std::string ProgressText(std::uint64_t bytes, std::chrono::duration<double> elapsed,
                         std::optional<double> share);

// Draws the progress line on a terminal, in place, once the run has lasted a second, and
// then at most every quarter of a second; clears it at the end.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietStart{1000};
  static constexpr std::chrono::milliseconds kRedrawEvery{250};

  ProgressMeter(std::FILE* terminal, Clock::time_point start);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // `bytesDone` of `total` bytes; a `total` of 0 is not known, and no share is drawn.
  void Advanced(std::uint64_t bytesDone, std::uint64_t total, Clock::time_point now);
  // Erases the line, if one is drawn, so that a message can be printed; a later Advanced
  // draws it again.
  void Clear();

 private:
  std::FILE* terminal_;
  Clock::time_point start_;
  Clock::time_point drawnAt_{};
  std::size_t drawnWidth_ = 0;
};

// The progress line of a run whose messages go to a terminal.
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
