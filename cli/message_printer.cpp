/*
 * Turns notices, usage errors and the results of a replacement into single lines in the user's
 * language, and prints some of them. The wording is looked up by message id through a Phrases
 * object, which a line builder makes from its language and hands to the helpers that choose a
 * reason. The builders return text without a newline, and the functions that print add it. Paths
 * and system error texts pass through Utf8FromSystemText before they are joined to catalog text,
 * so a new builder that names a path has to convert it too.
 */
#include "cli/message_printer.h"

#include <zlib.h>

#include "cli/command_line.h"
#include "cli/console.h"
#include "core/formats/hex_offset.h"
#include "core/formats/zlib_settings.h"
#include "core/run/outcome_messages.h"

namespace vellox::cli {

// The text goes out as an argument of "%s", so a percent sign in a path is printed and not read as
// a conversion. The string from NoticeLine lives until the end of the statement, which keeps its
// c_str() valid for the call.
void MessagePrinter::Notify(Notice notice, const char* subject, const NoticeDetails& details) {
  if (quiet_ && notice == Notice::Completed) return;
  std::fprintf(err_, "%s\n", NoticeLine(notice, subject, details, language_).c_str());
}

// `caption` must point to a string, since its first character is read; an empty one leaves out the
// colon as well. The text is printed as given, with no catalog lookup and no conversion.
void MessagePrinter::ShowMessage(const char* text, const char* caption, MessageStyle style) {
  if (quiet_ && style == MessageStyle::Completion) return;
  if (caption[0] != '\0') std::fprintf(err_, "%s: ", caption);
  std::fprintf(err_, "%s\n", text);
}

namespace {

// Binds the language once, so that the helpers below pass only a message id and its values. The
// values are handed on in the order given, so each call has to list them in the order its message
// expects.
class Phrases {
 public:
  explicit Phrases(Language language) : language_(language) {}
  std::string operator()(MessageId id, const std::vector<std::string>& values = {}) const {
    return CatalogText(id, language_, values);
  }

 private:
  Language language_;
};

// The failures that the file layer refuses by a rule of its own, with no system code.
struct LayerRule {
  FileFailure failure;
  MessageId reason;
};
// A failure listed here is told in the catalog's words; one that is not listed falls back to its
// system code in SystemReason.
constexpr LayerRule kLayerRules[] = {
    {FileFailure::NamesTheInput, MessageId::OutputIsInput},
    {FileFailure::HasOtherLinks, MessageId::HasOtherLinks},
    {FileFailure::InUse, MessageId::FileInUse},
    {FileFailure::InputChanged, MessageId::InputChanged},
};

// ": REASON" for a failure the system or the file layer explained, else nothing.
std::string SystemReason(const NoticeDetails& details, const Phrases& say) {
  if (!details.fileError) return "";
  // The table is searched before the system code is looked at, so a listed failure keeps its own
  // reason even if it also carries a code. CannotWrite with code 28 matches no rule and gives ": "
  // and the system's text for 28.
  for (const LayerRule& rule : kLayerRules) {
    if (details.fileError->failure == rule.failure) return ": " + say(rule.reason);
  }
  // Code 0 stands for no system code; asking for its text would add a reason that explains
  // nothing.
  if (details.fileError->systemCode != 0) {
    return ": " + Utf8FromSystemText(SystemErrorText(details.fileError->systemCode));
  }
  return "";
}

// " (offset 0xOFFSET)" where the run knows where the stream starts, else nothing.
std::string StreamOffsetSuffix(const NoticeDetails& details, const Phrases& say) {
  // Tests whether an offset is present, not its value: a stream at offset 0 still gets its suffix.
  if (!details.streamOffset) return "";
  // Appended, which gcc 12 at -O3 does not take for an overlapping copy as it does " " + text.
  std::string suffix = " ";
  suffix += say(MessageId::AtOffset, {FormatHexOffset(*details.streamOffset)});
  return suffix;
}

// What zlib said, or in its place what its status means.
std::string ZlibReason(const char* message, const NoticeDetails& details, const Phrases& say) {
  std::string reason;
  // zlib's own message wins over the status, which is consulted only when the message is null.
  if (message != nullptr) {
    reason = message;
  } else if (details.zlibStatus == Z_BUF_ERROR) {
    // Z_BUF_ERROR says that zlib could make no progress; it is told here as a stream that ended
    // too early.
    reason = say(MessageId::StreamCutShort);
  } else if (details.zlibStatus == Z_NEED_DICT) {
    reason = say(MessageId::NeedsDictionary);
  } else {
    reason = say(MessageId::UnknownError);
  }
  // With a known offset the finished reason becomes a value of a second message, so the catalog
  // decides where the two stand in the sentence.
  if (!details.streamOffset) return reason;
  return say(MessageId::AtStreamOffset, {reason, FormatHexOffset(*details.streamOffset)});
}

// Each refusal names the container's format and what is wrong with it.
std::string RefusalText(Refusal refusal, const Phrases& say) {
  // Without a default label, a compiler that checks switches over enums can point out a refusal
  // that has no case. Such a value would leave the switch and get the unknown-error text.
  switch (refusal) {
    case Refusal::GzipHeaderCutShort:
      return say(MessageId::GzipHeaderCutShort);
    case Refusal::GzipDataCutShort:
      return say(MessageId::GzipDataCutShort);
    case Refusal::GzipTrailerCutShort:
      return say(MessageId::GzipTrailerCutShort);
    case Refusal::ZipHeaderCutShort:
      return say(MessageId::ZipHeaderCutShort);
    case Refusal::ZipStored:
      return say(MessageId::ZipStored);
    case Refusal::ZipNotDeflated:
      return say(MessageId::ZipNotDeflated);
    case Refusal::ZipEncrypted:
      return say(MessageId::ZipEncrypted);
    case Refusal::ZipDataCutShort:
      return say(MessageId::ZipDataCutShort);
    case Refusal::ZipDescriptorCutShort:
      return say(MessageId::ZipDescriptorCutShort);
    case Refusal::ZipNotInDirectory:
      return say(MessageId::ZipNotInDirectory);
    case Refusal::ZipZip64Missing:
      return say(MessageId::ZipZip64Missing);
    case Refusal::RawDataCutShort:
      return say(MessageId::RawDataCutShort);
    case Refusal::FieldsOverlap:
      return say(MessageId::FieldsOverlap);
  }
  return say(MessageId::UnknownError);
}

}  // namespace

// Picks the sentence by notice and appends only the details that are present. For CodecFailed and
// PartialKept `subject` is zlib's message, which may be null, and not a path; those two hand it to
// ZlibReason and leave `named` unused.
std::string NoticeLine(Notice notice, const char* subject, const NoticeDetails& details,
                       Language language) {
  const Phrases say(language);
  // The separator is part of `named`, so a null subject drops both and the cases can append it
  // without a test.
  const std::string named = subject != nullptr ? ": " + Utf8FromSystemText(subject) : "";
  switch (notice) {
    case Notice::OpenFailed:
      return say(MessageId::OpenFailed) + named + SystemReason(details, say);
    case Notice::TooLarge:
      return say(MessageId::TooLarge) + named;
    case Notice::BadOffset:
      // The full sentence needs both the offset asked for and the name of the input; if either is
      // absent, the general wording is used.
      if (details.askedOffset && subject != nullptr) {
        return say(MessageId::OffsetPastEnd,
                   {FormatHexOffset(*details.askedOffset), Utf8FromSystemText(subject),
                    std::to_string(details.inputSize.value_or(0))});
      }
      return say(MessageId::Error) + ": " + say(MessageId::BadOffset);
    case Notice::ReadFailed:
      // An empty file cannot be mapped; what the system says of that would mislead.
      if (details.inputSize == std::uint64_t{0}) {
        // The comparison above holds only for a size that is known and zero. An unset size is not
        // equal to 0 and goes on to the tests below.
        return say(MessageId::ReadFailed) + named + ": " + say(MessageId::EmptyFile);
      }
      // The 32-bit build maps what its address space holds; scan and extract take more.
      if (details.fileError && details.fileError->failure == FileFailure::TooLargeToMap) {
        // Has to come before the next test, which would take a TooLargeToMap with neither code nor
        // size for something that is not a regular file.
        return say(MessageId::ReadFailed) + named + ": " +
               say(MessageId::TooLargeToMap, {std::to_string(details.inputSize.value_or(0))});
      }
      // Refused by the file layer's own rule, before any size: a fifo, device or socket.
      if (details.fileError && details.fileError->systemCode == 0 && !details.inputSize) {
        return say(MessageId::ReadFailed) + named + ": " + say(MessageId::NotRegularFile);
      }
      // What is left has a system code or a known size, and SystemReason explains it where it can.
      return say(MessageId::ReadFailed) + named + SystemReason(details, say);
    case Notice::BadHeader:
      return say(MessageId::BadHeader) + named + StreamOffsetSuffix(details, say);
    case Notice::Completed:
      return say(MessageId::Completed);
    case Notice::CreateFailed:
      return say(MessageId::CreateFailed) + named + SystemReason(details, say);
    case Notice::WriteFailed:
      return say(MessageId::WriteFailed) + named + SystemReason(details, say);
    case Notice::CodecFailed:
      return say(MessageId::Zlib) + ": " + ZlibReason(subject, details, say);
    case Notice::PartialKept:
      // Two facts in one line: why the codec stopped, then after "; " how many bytes were kept and
      // where. A null output path is replaced by an empty text before the conversion.
      return say(MessageId::Zlib) + ": " + ZlibReason(subject, details, say) + "; " +
             say(MessageId::PartialKept,
                 {std::to_string(details.keptBytes),
                  Utf8FromSystemText(details.outputPath != nullptr ? details.outputPath : "")});
    case Notice::FolderFailed:
      return say(MessageId::FolderFailed) + named;
    case Notice::AlreadyExists:
      return say(MessageId::AlreadyExists) + named;
    case Notice::Refused: {
      // A refusal without a stated kind is told as a bad header.
      const std::string reason =
          details.refusal ? RefusalText(*details.refusal, say) : say(MessageId::BadHeader);
      return reason + named + StreamOffsetSuffix(details, say);
    }
  }
  return say(MessageId::UnknownError);
}

bool PrintedOut(std::FILE* out, MessageOwner& owner) {
  // Output is buffered, so a failed write may show only at the flush; hence the flush comes first.
  // ferror then catches a write that failed earlier, which a later successful flush would hide.
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return true;
  ShowNotice(Notice::WriteFailed, "stdout", owner);
  return false;
}

namespace {

std::string UsageReason(const UsageError& error, const Phrases& say) {
  const std::string word = Utf8FromSystemText(error.word);
  const std::string value = Utf8FromSystemText(error.value);
  switch (error.problem) {
    case UsageProblem::NoCommand:
      return say(MessageId::NoCommand);
    case UsageProblem::UnknownOption:
      return say(MessageId::UnknownOption, {word});
    case UsageProblem::OptionTakesNoValue:
      return say(MessageId::OptionTakesNoValue, {word});
    case UsageProblem::OptionNeedsValue:
      return say(MessageId::OptionNeedsValue, {word, value});
    case UsageProblem::MissingOperand:
      return say(MessageId::MissingOperand, {word});
    case UsageProblem::ExtraOperand:
      return say(MessageId::ExtraOperand, {word});
    case UsageProblem::StandardStreamRefused:
      return say(MessageId::StandardStreamRefused, {word});
    case UsageProblem::EmptyOperand:
      return say(MessageId::EmptyOperand, {word});
    case UsageProblem::NotACount:
      return say(MessageId::NotACount, {word, value});
    case UsageProblem::CountOutOfRange:
      // The values go in as option, lower bound, upper bound, then the text that was given.
      return say(MessageId::CountOutOfRange,
                 {word, std::to_string(error.least), std::to_string(error.most), value});
    case UsageProblem::BadOffset:
      // Uses only the value; the caller may leave `word` empty for this problem, as
      // RunReplaceCommand does.
      return say(MessageId::BadOffset) + ": " + value + " (" + say(MessageId::OffsetForms) + ")";
    case UsageProblem::NotFromTerminal:
      return say(MessageId::NotFromTerminal);
    case UsageProblem::NotToTerminal:
      return say(MessageId::NotToTerminal);
  }
  return say(MessageId::UnknownError);
}

// One byte has a message of its own for the singular; 0 takes the plural form, with "0" as its
// value.
std::string PaddingText(std::uint64_t padding, const Phrases& say) {
  return padding == 1 ? say(MessageId::PaddingOneByte)
                      : say(MessageId::PaddingBytes, {std::to_string(padding)});
}

}  // namespace

std::string UsageErrorLine(const UsageError& error, Language language) {
  const Phrases say(language);
  // The offset's refusal is the dialog's, as the dialog words it.
  if (error.problem == UsageProblem::BadOffset) {
    return say(MessageId::Error) + ": " + UsageReason(error, say);
  }
  return "vellox: " + UsageReason(error, say);
}

// Needs only the streams and no MessagePrinter, so a command can return its result before it has
// made a printer.
int ReportUsageError(const UsageError& error, const StandardStreams& streams) {
  std::fprintf(streams.err, "%s\n", UsageErrorLine(error, streams.language).c_str());
  return kExitUsage;
}

std::string AttemptText(const FitAttempt& attempt, Language language) {
  const Phrases say(language);
  // The tier decides which fields of the attempt are read: the settings for OwnSettings and Zlib,
  // the iteration count for Zopfli, neither for Unchanged.
  switch (attempt.tier) {
    case FitTier::Unchanged:
      return say(MessageId::AttemptUnchanged);
    case FitTier::OwnSettings:
      return say(MessageId::AttemptOwnSettings, {FormatZlibSettings(attempt.settings)});
    case FitTier::Zlib:
      return say(MessageId::AttemptZlib, {FormatZlibSettings(attempt.settings)});
    case FitTier::Zopfli:
      return say(MessageId::AttemptZopfli, {std::to_string(attempt.zopfliIterations)});
  }
  return say(MessageId::UnknownError);
}

std::string ReplacedLine(const ReplaceSummary& summary, const std::string& target, bool dryRun,
                         Language language) {
  const Phrases say(language);
  const std::string offset = FormatHexOffset(summary.offset);
  const std::string slot = std::to_string(summary.slotLength);
  const std::string attempt = AttemptText(summary.fit.attempt, language);
  const std::string padding = PaddingText(summary.fit.padding, say);
  const std::string named = Utf8FromSystemText(target);
  // Both messages take the same five values, but the file's name comes last in the dry run's and
  // first in the other, so the two lists cannot be merged.
  const std::string line =
      dryRun ? say(MessageId::StreamWouldBeReplaced, {offset, slot, attempt, padding, named})
             : say(MessageId::StreamReplaced, {named, offset, slot, attempt, padding});
  // The second half, about the chunk's CRC, is added only when the summary names a chunk.
  if (!summary.chunkCrc) return line;
  const std::string chunk = FormatHexOffset(summary.chunkCrc->chunkOffset);
  return line + "; " +
         say(dryRun ? MessageId::PngChunkCrcWouldBeWritten : MessageId::PngChunkCrcWritten,
             {summary.chunkCrc->type, chunk});
}

std::string DoesNotFitLine(const ReplaceSummary& summary, const std::string& input,
                           Language language) {
  const Phrases say(language);
  const std::string attempt = AttemptText(summary.fit.attempt, language);
  const std::string slot = std::to_string(summary.slotLength);
  const std::string offset = FormatHexOffset(summary.offset);
  // With `overBy` 12 and a slot of 300 bytes, the line tells of 12 bytes over 300. An `overBy` of
  // 0 selects the one-short message, which takes no count.
  const std::string closest = summary.fit.overBy > 0
                                  ? say(MessageId::ClosestIsOver,
                                        {attempt, std::to_string(summary.fit.overBy), slot, offset})
                                  : say(MessageId::ClosestIsOneShort, {attempt, slot, offset});
  const std::string skipped = summary.fit.zopfliSkipped ? "; " + say(MessageId::ZopfliSkipped) : "";
  return say(MessageId::DoesNotFit) + ": " + Utf8FromSystemText(input) + ": " + closest + skipped;
}

}  // namespace vellox::cli
