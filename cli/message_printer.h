// The command line's messages in the user's language, all from the message table: the
// core's notices, the reasons of usage errors and replace's reports.
#pragma once

#include <cstdio>
#include <string>

#include "cli/command_table.h"
#include "cli/command_words.h"
#include "core/replace/stream_replacement.h"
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

// Why a command line was refused, in one line without its newline: "vellox: REASON", or
// for an OFFSET the dialog's caption and text with the forms that are taken.
std::string UsageErrorLine(const UsageError& error, Language language);

// Prints UsageErrorLine on `streams.err` and returns the exit status of a usage error; the
// usage line follows it, printed by the caller.
int ReportUsageError(const UsageError& error, const StandardStreams& streams);

// What replace tried: "zlib 9/8/15/default", "zopfli (15 iterations)" and the like.
std::string AttemptText(const FitAttempt& attempt, Language language);

// What a run of replace did to `target` ("TARGET: OFFSET: the N-byte stream replaced by
// ATTEMPT with PADDING"), or with `dryRun` what it would do.
std::string ReplacedLine(const ReplaceSummary& summary, const std::string& target, bool dryRun,
                         Language language);

// Why nothing fitted: "CAPTION: INPUT: the closest new stream, by ATTEMPT, is N bytes over
// the N-byte stream at OFFSET".
std::string DoesNotFitLine(const ReplaceSummary& summary, const std::string& input,
                           Language language);

}  // namespace vellox::cli
