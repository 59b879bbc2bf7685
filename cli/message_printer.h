// The core's messages on the command line, in the user's language.
#pragma once

#include <cstdio>
#include <string>

#include "core/run/message_owner.h"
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

// The command line's line for each notice of the core, in the user's language, with what
// the dialog leaves out: the system's reason, the stream's offset, the size of the input.
// One line, without its newline: "CAPTION: SUBJECT[: REASON]", or the notice's own
// sentence where it has one.
std::string NoticeLine(Notice notice, const char* subject, const NoticeDetails& details,
                       Language language);

// Standard output carries what a script reads (a listing, the paths written, the help): a
// run whose printing did not get out has failed, whatever else it did. True when all that was
// printed on `out` got out; otherwise shows the write failure of stdout through `owner`.
bool PrintedOut(std::FILE* out, MessageOwner& owner);

}  // namespace vellox::cli
