#include "cli/replace_command.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/message_printer.h"
#include "convert/hex_offset.h"

namespace vellox::cli {
namespace {

std::string Plural(std::uint64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// "00007EDB: the 4321-byte stream, replaced by zlib 9/8/15/default with 3 bytes of padding"
std::string ReportLine(const ReplaceSummary& summary, const char* verb) {
  return FormatHexOffset(summary.offset) + ": the " + std::to_string(summary.slotLength) +
         "-byte stream " + verb + " by " + DescribeAttempt(summary.fit.attempt) + " with " +
         Plural(summary.fit.padding, "byte") + " of padding";
}

}  // namespace

ParseResult ParseReplaceCommand(std::span<const char* const> args, ReplaceRequest* request) {
  std::vector<std::string_view> paths;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      paths.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help") {
      return ParseResult::Help;
    } else if (word == "--dry-run") {
      request->dryRun = true;
    } else if (word == "--in-place") {
      request->inPlace = true;
    } else {
      return ParseResult::Usage;
    }
  }
  if (paths.size() != (request->inPlace ? 3u : 4u)) return ParseResult::Usage;
  request->inputPath = paths[0];
  request->offsetText = paths[1];
  request->dataPath = paths[2];
  if (!request->inPlace) request->outputPath = paths[3];
  return ParseResult::Ready;
}

int RunReplaceCommand(const ReplaceRequest& request, std::FILE* out, std::FILE* err) {
  MessagePrinter printer(err);
  ReplaceSummary summary;
  if (RunReplacement(request, printer, &summary) != ReplaceOutcome::Completed) return kExitFailed;
  const std::string& target = request.inPlace ? request.inputPath : request.outputPath;
  if (request.dryRun) {
    std::fprintf(out, "%s, would be written to %s\n",
                 ReportLine(summary, "would be replaced").c_str(), target.c_str());
    return std::fflush(out) == 0 ? kExitCompleted : kExitFailed;
  }
  std::fprintf(err, "%s: %s\n", target.c_str(), ReportLine(summary, "replaced").c_str());
  return kExitCompleted;
}

}  // namespace vellox::cli
