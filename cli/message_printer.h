// The core's messages on the command line, in the user's language.
#pragma once

#include <cstdio>
#include <string>

#include "convert/outcome_messages.h"
#include "res/message_catalog.h"

namespace vellox::cli {

// Each notice becomes one line on `err`, told as NoticeLine tells it.
class MessagePrinter final : public MessageOwner {
 public:
  MessagePrinter(std::FILE* err, Language language) : err_(err), language_(language) {}
  void Notify(Notice notice, const char* subject, const NoticeDetails& details) override;
  // A message given as its texts: "CAPTION: TEXT", or TEXT alone without a caption.
  void ShowMessage(const char* text, const char* caption, MessageStyle style) override;
  Language language() const { return language_; }

 private:
  std::FILE* err_;
  Language language_;
};

}  // namespace vellox::cli
