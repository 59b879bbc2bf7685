#include "cli/conversion_commands.h"

#include <string>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/message_printer.h"
#include "cli/standard_stream_files.h"
#include "convert/conversion.h"

namespace vellox::cli {
namespace {

// INPUT and OUTPUT may be "-": standard input, standard output.
int Convert(const ConversionRequest& request, const CommandWords& words,
            const StandardStreams& streams) {
  MessagePrinter printer(streams.err, words.Has("--quiet"));
  StandardStreamFiles files(NativeFileSystem(), streams.in, streams.out);
  return RunConversion(request, printer, files) == ConversionOutcome::Completed ? kExitCompleted
                                                                                : kExitFailed;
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
  return Convert(
      {std::string(words.operands[0]), std::string(words.operands[1]), "", ConvertMode::Compress},
      words, streams);
}

}  // namespace vellox::cli
