// Message boxes on the command line.
#pragma once

#include <cstdio>

#include "convert/message_owner.h"

namespace vellox::cli {

// Each message box becomes one line: "CAPTION: TEXT", or TEXT alone without a caption.
// A quiet printer drops the completion notice, so that only failures are printed.
class MessagePrinter final : public MessageOwner {
 public:
  explicit MessagePrinter(std::FILE* err, bool quiet = false) : err_(err), quiet_(quiet) {}
  void ShowMessage(const char* text, const char* caption, MessageStyle style) override {
    if (quiet_ && style == MessageStyle::Completion) return;
    if (caption[0] != '\0') std::fprintf(err_, "%s: ", caption);
    std::fprintf(err_, "%s\n", text);
  }

 private:
  std::FILE* err_;
  bool quiet_;
};

}  // namespace vellox::cli
