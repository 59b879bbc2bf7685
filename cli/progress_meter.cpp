/*
 * Keeps one line of bytes, rate and share up to date on a terminal and removes it before a message
 * is printed. TerminalProgress chooses the count and clears the line ahead of each message it
 * passes on; ProgressMeter decides when to draw, and ProgressText words the line. The drawn width
 * ties these together: 0 means that no line stands, any other value is the number of columns to
 * blank.
 */
#include "cli/progress_meter.h"

#include <algorithm>

namespace vellox::cli {

namespace {

// "512 B", "12.5 KiB", "3.0 GiB".
std::string ByteCount(double bytes) {
  constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // 1536 becomes "1.5 KiB"; the bound on `unit` makes TiB the last step, so 2048 TiB stays "2048.0
  // TiB".
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

}  // namespace

std::string ProgressText(std::uint64_t bytes, std::chrono::duration<double> elapsed,
                         std::optional<double> share) {
  const double seconds = elapsed.count();
  // No elapsed time gives a rate of 0 instead of a division by zero.
  const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  std::string text = ByteCount(static_cast<double>(bytes)) + "  " + ByteCount(rate) + "/s";
  if (share) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "  %.0f%%", std::clamp(*share, 0.0, 1.0) * 100);
    text += percent;
  }
  return text;
}

ProgressMeter::ProgressMeter(std::FILE* terminal, Clock::time_point start)
    : terminal_(terminal), start_(start) {}

ProgressMeter::~ProgressMeter() { Clear(); }

void ProgressMeter::Clear() {
  if (drawnWidth_ == 0) return;
  // Prints an empty string padded to the drawn width, which overwrites the line with blanks, then
  // returns to the first column.
  std::fprintf(terminal_, "\r%*s\r", static_cast<int>(drawnWidth_), "");
  std::fflush(terminal_);
  drawnWidth_ = 0;
}

void ProgressMeter::Advanced(std::uint64_t bytesDone, std::uint64_t total, Clock::time_point now) {
  if (now - start_ < kQuietStart) return;
  // The interval counts only while a line stands, so after a Clear the next call draws at once.
  if (drawnWidth_ != 0 && now - drawnAt_ < kRedrawEvery) return;
  std::optional<double> share;
  if (total != 0) share = static_cast<double>(bytesDone) / static_cast<double>(total);
  std::string line = ProgressText(bytesDone, now - start_, share);
  // Pad over the end of a longer line drawn before.
  const std::size_t width = line.size();
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  std::fprintf(terminal_, "\r%s", line.c_str());
  std::fflush(terminal_);
  // Keeps the widest line: 30 columns after 34 are padded by 4, and the width stays 34.
  drawnWidth_ = std::max(drawnWidth_, width);
  drawnAt_ = now;
}

void TerminalProgress::Advanced(std::uint64_t inputDone, std::uint64_t inputLength,
                                std::uint64_t outputDone) {
  const auto now = ProgressMeter::Clock::now();
  if (count_ == ProgressCount::InputShare) {
    meter_.Advanced(inputDone, inputLength, now);
  } else {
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
