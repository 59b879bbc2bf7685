#include "cli/conversion_commands.h"

#include <string>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/message_printer.h"
#include "convert/conversion.h"

namespace vellox::cli {
namespace {

int Convert(const ConversionRequest& request, const CommandWords& words, std::FILE* err) {
  MessagePrinter printer(err, words.Has("--quiet"));
  return RunConversion(request, printer) == ConversionOutcome::Completed ? kExitCompleted
                                                                         : kExitFailed;
}

}  // namespace

int RunExpandCommand(const CommandUsage& command, std::span<const char* const> args, std::FILE*,
                     std::FILE* err) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.malformed || words.operands.size() != 3) return kExitUsage;
  return Convert({std::string(words.operands[0]), std::string(words.operands[1]),
                  std::string(words.operands[2]), ConvertMode::Expand},
                 words, err);
}

int RunCompressCommand(const CommandUsage& command, std::span<const char* const> args, std::FILE*,
                       std::FILE* err) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.malformed || words.operands.size() != 2) return kExitUsage;
  return Convert(
      {std::string(words.operands[0]), std::string(words.operands[1]), "", ConvertMode::Compress},
      words, err);
}

}  // namespace vellox::cli
