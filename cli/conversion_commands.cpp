#include "cli/conversion_commands.h"

#include <string>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/console.h"
#include "cli/message_printer.h"
#include "cli/progress_meter.h"
#include "cli/standard_stream_files.h"
#include "convert/conversion.h"

namespace vellox::cli {
namespace {

// The progress line of a run whose messages go to a terminal, erased before each message.
// Expand counts the bytes it has written, Compress the share of the input it has read.
class TerminalProgress final : public ProgressObserver, public MessageOwner {
 public:
  TerminalProgress(std::FILE* terminal, MessageOwner& messages, ConvertMode mode)
      : meter_(terminal, ProgressMeter::Clock::now()), messages_(messages), mode_(mode) {}

  void Advanced(std::uint64_t inputDone, std::uint64_t inputLength,
                std::uint64_t outputDone) override {
    const auto now = ProgressMeter::Clock::now();
    if (mode_ == ConvertMode::Compress) {
      meter_.Advanced(inputDone, inputLength, now);
    } else {
      meter_.Advanced(outputDone, /*total=*/0, now);
    }
  }
  void ShowMessage(const char* text, const char* caption, MessageStyle style) override {
    meter_.Clear();
    messages_.ShowMessage(text, caption, style);
  }

 private:
  ProgressMeter meter_;
  MessageOwner& messages_;
  ConvertMode mode_;
};

// INPUT and OUTPUT may be "-": standard input, standard output. A progress line is drawn
// only when the messages go to a terminal that the output does not go to as well.
int Convert(const ConversionRequest& request, const CommandWords& words,
            const StandardStreams& streams) {
  MessagePrinter printer(streams.err, words.Has("--quiet"));
  StandardStreamFiles files(NativeFileSystem(), streams.in, streams.out);
  const bool outputOnTerminal = request.outputPath == kStandardStream && IsTerminal(streams.out);
  ConversionOutcome outcome;
  if (IsTerminal(streams.err) && !outputOnTerminal) {
    TerminalProgress progress(streams.err, printer, request.mode);
    outcome = RunConversion(request, progress, files, &progress);
  } else {
    outcome = RunConversion(request, printer, files);
  }
  return outcome == ConversionOutcome::Completed ? kExitCompleted : kExitFailed;
}

}  // namespace

int RunExpandCommand(const CommandUsage& command, std::span<const char* const> args,
                     const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.malformed || words.operands.size() != 3) return kExitUsage;
  return Convert({std::string(words.operands[0]), std::string(words.operands[1]),
                  std::string(words.operands[2]), ConvertMode::Expand},
                 words, streams);
}

int RunCompressCommand(const CommandUsage& command, std::span<const char* const> args,
                       const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.malformed || words.operands.size() != 2) return kExitUsage;
  if (words.operands[1] == kStandardStream && IsTerminal(streams.out)) {
    std::fputs("vellox: compressed bytes are not written to a terminal\n", streams.err);
    return kExitUsage;
  }
  return Convert(
      {std::string(words.operands[0]), std::string(words.operands[1]), "", ConvertMode::Compress},
      words, streams);
}

}  // namespace vellox::cli
