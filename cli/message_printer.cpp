#include "cli/message_printer.h"

#include "cli/notice_line.h"

namespace vellox::cli {

void MessagePrinter::Notify(Notice notice, const char* subject, const NoticeDetails& details) {
  std::fprintf(err_, "%s\n", NoticeLine(notice, subject, details, language_).c_str());
}

void MessagePrinter::ShowMessage(const char* text, const char* caption, MessageStyle) {
  if (caption[0] != '\0') std::fprintf(err_, "%s: ", caption);
  std::fprintf(err_, "%s\n", text);
}

}  // namespace vellox::cli
