/*
 * Runs the expand and compress commands. Both split their words, stop at the first usage error,
 * build a ConversionRequest and hand it to Convert, which picks how progress is shown and turns
 * the outcome into an exit status. The checks depend on their order: errors from the split come
 * before the operand count, and the count before an operand is read by index.
 */
#include "cli/command_table.h"

#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/console.h"
#include "cli/message_printer.h"
#include "cli/progress_meter.h"
#include "cli/standard_stream_files.h"
#include "core/codec/conversion.h"

namespace vellox::cli {
namespace {

// INPUT and OUTPUT may be "-": standard input, standard output. A progress line is drawn
// only when the messages go to a terminal that the output does not go to as well.
int Convert(const ConversionRequest& request, const CommandWords& words,
            const StandardStreams& streams, const DeflateSettings& deflate = {}) {
  MessagePrinter printer(streams.err, streams.language, words.Has("--quiet"));
  StandardStreamFiles files(NativeFileSystem(), streams.in, streams.out);
  // Only an output of `-` can share the terminal with the messages; a redrawn progress line would
  // then land among the data.
  const bool outputOnTerminal = request.outputPath == kStandardStream && IsTerminal(streams.out);
  ConversionOutcome outcome;
  if (IsTerminal(streams.err) && !outputOnTerminal) {
    TerminalProgress progress(streams.err, printer,
                              request.mode == ConvertMode::Expand ? ProgressCount::OutputBytes
                                                                  : ProgressCount::InputShare);
    // `progress` wraps the printer and takes its place as second argument, so messages and the
    // redrawn line go through one object.
    outcome = RunConversion(request, progress, files, &progress, deflate);
  } else {
    outcome = RunConversion(request, printer, files, nullptr, deflate);
  }
  return outcome == ConversionOutcome::Completed ? kExitCompleted : kExitFailed;
}

}  // namespace

int RunExpandCommand(const CommandUsage& command, std::span<const char* const> args,
                     const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.error) return ReportUsageError(*words.error, streams);
  // This must pass before operands 0 to 2 are indexed below.
  if (auto error = OperandCountError(command, words, 3)) return ReportUsageError(*error, streams);
  if (words.operands[0] == kStandardStream && IsTerminal(streams.in))
    return ReportUsageError({UsageProblem::NotFromTerminal}, streams);
  const std::optional<std::uint64_t> offset = ParseOffsetArgument(words.operands[2]);
  if (!offset) return ReportUsageError({UsageProblem::BadOffset, {}, words.operands[2]}, streams);
  ConversionRequest request{std::string(words.operands[0]), std::string(words.operands[1]), "",
                            ConvertMode::Expand};
  request.offset = offset;
  request.keepPartial = words.Has("--partial");
  request.containers = true;
  request.raw = words.Has("--raw");
  return Convert(request, words, streams);
}

int RunCompressCommand(const CommandUsage& command, std::span<const char* const> args,
                       const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.error) return ReportUsageError(*words.error, streams);
  // Keeps its defaults for options not given, so a plain compress deflates with the same settings
  // as Convert's default argument.
  DeflateSettings deflate;
  if (auto error = ReadDeflateSettings(words, &deflate)) return ReportUsageError(*error, streams);
  if (auto error = OperandCountError(command, words, 2)) return ReportUsageError(*error, streams);
  // A pipe or a redirected file still takes `-`. Expand has no such check on its output, which is
  // why Convert has to test for data going to a terminal.
  if (words.operands[1] == kStandardStream && IsTerminal(streams.out))
    return ReportUsageError({UsageProblem::NotToTerminal}, streams);
  return Convert(
      {std::string(words.operands[0]), std::string(words.operands[1]), "", ConvertMode::Compress},
      words, streams, deflate);
}

}  // namespace vellox::cli
