#include "cli/command_table.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/console.h"
#include "cli/message_printer.h"
#include "cli/progress_meter.h"
#include "cli/standard_stream_files.h"
#include "core/formats/hex_offset.h"
#include "core/replace/stream_replacement.h"

namespace vellox::cli {
namespace {

std::string Plural(std::uint64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// "00007EDB: the 4321-byte stream replaced by zlib 9/8/15/default with 3 bytes of padding"
std::string ReportLine(const ReplaceSummary& summary, const char* verb) {
  return FormatHexOffset(summary.offset) + ": the " + std::to_string(summary.slotLength) +
         "-byte stream " + verb + " by " + DescribeAttempt(summary.fit.attempt) + " with " +
         Plural(summary.fit.padding, "byte") + " of padding";
}

// On a terminal, the share of the attempts made is drawn while the fitting goes on; the
// line is gone before anything else is printed.
ReplaceOutcome Replace(const ReplaceRequest& request, MessagePrinter& printer,
                       const StandardStreams& streams, ReplaceSummary* summary) {
  if (!IsTerminal(streams.err)) return RunReplacement(request, printer, summary);
  TerminalProgress progress(streams.err, printer, ProgressCount::InputShare);
  return RunReplacement(request, progress, summary, NativeFileSystem(), &progress);
}

}  // namespace

int RunReplaceCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  const bool inPlace = words.Has("--in-place");
  const bool standardStream = std::find(words.operands.begin(), words.operands.end(),
                                        kStandardStream) != words.operands.end();
  if (words.malformed || standardStream || words.operands.size() != (inPlace ? 3u : 4u))
    return kExitUsage;
  const std::optional<std::uint64_t> offset = ParseOffsetArgument(words.operands[1]);
  if (!offset) return OffsetUsageError(words.operands[1], streams);
  ReplaceRequest request{std::string(words.operands[0]),
                         *offset,
                         std::string(words.operands[2]),
                         inPlace ? std::string() : std::string(words.operands[3]),
                         inPlace,
                         words.Has("--dry-run")};

  MessagePrinter printer(streams.err, streams.language);
  ReplaceSummary summary;
  if (Replace(request, printer, streams, &summary) != ReplaceOutcome::Completed) return kExitFailed;
  const std::string& target = inPlace ? request.inputPath : request.outputPath;
  if (request.dryRun) {
    std::fprintf(streams.out, "%s, would be written to %s\n",
                 ReportLine(summary, "would be replaced").c_str(), target.c_str());
    return PrintedOut(streams.out, printer) ? kExitCompleted : kExitFailed;
  }
  std::fprintf(streams.err, "%s: %s\n", target.c_str(), ReportLine(summary, "replaced").c_str());
  return kExitCompleted;
}

}  // namespace vellox::cli
