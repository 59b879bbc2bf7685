// The core's messages on the command line, in the user's language.
#pragma once

#include <cstdio>

#include "core/run/outcome_messages.h"
#include "res/message_catalog.h"

namespace vellox::cli {

// Each notice becomes one line on `err`, told as NoticeLine tells it. A quiet printer drops
// the completion notice, so that only failures are printed.
class MessagePrinter final : public MessageOwner {
 public:
  MessagePrinter(std::FILE* err, Language language, bool quiet = false)
      : err_(err), language_(language), quiet_(quiet) {}
  void Notify(Notice notice, const char* subject, const NoticeDetails& details) override;
  // A message given as its texts: "CAPTION: TEXT", or TEXT alone without a caption.
  void ShowMessage(const char* text, const char* caption, MessageStyle style) override;
  Language language() const { return language_; }

 private:
  std::FILE* err_;
  Language language_;
  bool quiet_;
};

}  // namespace vellox::cli
