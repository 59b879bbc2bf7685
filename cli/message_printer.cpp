/*
 * Writes notices and ready-made messages to one stream, a line each.
 */
#include "cli/message_printer.h"

#include "cli/notice_line.h"

namespace vellox::cli {

void MessagePrinter::Notify(Notice notice, const char* subject, const NoticeDetails& details) {
  if (quiet_ && notice == Notice::Completed) return;
  std::fprintf(err_, "%s\n", NoticeLine(notice, subject, details, language_).c_str());
}

void MessagePrinter::ShowMessage(const char* text, const char* caption, MessageStyle style) {
  if (quiet_ && style == MessageStyle::Completion) return;
  // The caption is read without a null test, so a caller that has none must pass an empty string.
  if (caption[0] != '\0') std::fprintf(err_, "%s: ", caption);
  std::fprintf(err_, "%s\n", text);
}

}  // namespace vellox::cli
