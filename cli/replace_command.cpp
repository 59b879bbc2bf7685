/*
 * Runs the replace command: checks its words, builds a request, lets RunReplacement do the work
 * and turns the outcome into a report and an exit status. The checks go from the words to the
 * operand count, the standard streams and the offset, and the first that fails ends the command as
 * a usage error before any replacement is tried.
 */
#include "cli/command_table.h"

#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/console.h"
#include "cli/message_printer.h"
#include "cli/progress_meter.h"
#include "cli/standard_stream_files.h"
#include "core/replace/stream_replacement.h"

namespace vellox::cli {
namespace {

// On a terminal, the share of the attempts made is drawn while the fitting goes on; the
// line is gone before anything else is printed.
ReplaceOutcome Replace(const ReplaceRequest& request, MessagePrinter& printer,
                       const StandardStreams& streams, ReplaceSummary* summary) {
  if (!IsTerminal(streams.err)) return RunReplacement(request, printer, summary);
  TerminalProgress progress(streams.err, printer, ProgressCount::InputShare);
  // `progress` is passed both as message owner and as observer, so a message during the run erases
  // the line first. Its destructor erases what is left on return, before the caller prints.
  return RunReplacement(request, progress, summary, NativeFileSystem(), &progress);
}

}  // namespace

int RunReplaceCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.error) return ReportUsageError(*words.error, streams);
  const bool inPlace = words.Has("--in-place");
  // Has to pass before the operands are indexed below: operand 3, the output, exists only without
  // --in-place.
  if (auto error = OperandCountError(command, words, inPlace ? 3u : 4u))
    return ReportUsageError(*error, streams);
  if (auto error = StandardStreamError(command, words)) return ReportUsageError(*error, streams);
  const std::optional<std::uint64_t> offset = ParseOffsetArgument(words.operands[1]);
  if (!offset) return ReportUsageError({UsageProblem::BadOffset, {}, words.operands[1]}, streams);
  ReplaceRequest request{std::string(words.operands[0]),
                         *offset,
                         std::string(words.operands[2]),
                         inPlace ? std::string() : std::string(words.operands[3]),
                         inPlace,
                         words.Has("--dry-run"),
                         words.Has("--raw")};

  MessagePrinter printer(streams.err, streams.language);
  ReplaceSummary summary;
  const ReplaceOutcome outcome = Replace(request, printer, streams, &summary);
  // Only this outcome gets a line here, because its text is built from the summary; the other
  // failures just set the exit status.
  if (outcome == ReplaceOutcome::DoesNotFit) {
    std::fprintf(streams.err, "%s\n",
                 DoesNotFitLine(summary, request.inputPath, streams.language).c_str());
  }
  if (outcome != ReplaceOutcome::Completed) return kExitFailed;
  const std::string& target = inPlace ? request.inputPath : request.outputPath;
  const std::string report = ReplacedLine(summary, target, request.dryRun, streams.language);
  if (request.dryRun) {
    std::fprintf(streams.out, "%s\n", report.c_str());
    // A dry run's report is its result, so failing to get it out fails the command.
    return PrintedOut(streams.out, printer) ? kExitCompleted : kExitFailed;
  }
  std::fprintf(streams.err, "%s\n", report.c_str());
  return kExitCompleted;
}

}  // namespace vellox::cli
