// Message boxes on the command line.
#pragma once

#include <cstdio>

#include "convert/message_owner.h"

namespace vellox::cli {

// Each message box becomes one line: "CAPTION: TEXT", or TEXT alone without a caption.
class MessagePrinter final : public MessageOwner {
 public:
  explicit MessagePrinter(std::FILE* err) : err_(err) {}
  void ShowMessage(const char* text, const char* caption, MessageStyle) override {
    if (caption[0] != '\0') std::fprintf(err_, "%s: ", caption);
    std::fprintf(err_, "%s\n", text);
  }

 private:
  std::FILE* err_;
};

}  // namespace vellox::cli
