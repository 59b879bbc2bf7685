#include "cli/stream_commands.h"

#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/message_printer.h"
#include "cli/option_words.h"
#include "cli/stream_listing.h"
#include "convert/outcome_messages.h"
#include "convert/stream_extractor.h"

namespace vellox::cli {
namespace {

constexpr std::string_view kMinSize = "--min-size";

class ListingPrinter final : public FoundStreamVisitor {
 public:
  ListingPrinter(std::FILE* out, ListingFormat format) : out_(out), format_(format) {}
  // A listing that cannot be printed ends the scan.
  bool Visit(const FoundStream& stream, InputBlock) override {
    return std::fputs(ListingLine(stream, format_).c_str(), out_) >= 0;
  }

 private:
  std::FILE* out_;
  ListingFormat format_;
};

class WrittenPrinter final : public ExtractionLog {
 public:
  explicit WrittenPrinter(std::FILE* out) : out_(out) {}
  void Written(const std::string& path, const FoundStream&) override {
    std::fprintf(out_, "%s\n", path.c_str());
  }

 private:
  std::FILE* out_;
};

}  // namespace

ParseResult ParseStreamCommand(std::span<const char* const> args, StreamCommand* command) {
  command->extract = std::string_view(args[0]) == "extract";
  const auto takeOption = [args, command](std::size_t* index) {
    const std::string_view word = args[*index];
    if (std::optional<std::string_view> value; MatchValueOption(args, index, kMinSize, &value)) {
      return value && ParseCount(*value, &command->options.minSize);
    }
    bool* flag = nullptr;
    if (!command->extract && word == "--damaged") flag = &command->options.damaged;
    if (!command->extract && word == "--json") flag = &command->json;
    if (command->extract && word == "--force") flag = &command->force;
    if (flag != nullptr) *flag = true;
    return flag != nullptr;
  };
  std::vector<std::string_view> paths;
  const ParseResult result = ReadCommandWords(args, takeOption, &paths);
  if (result != ParseResult::Ready) return result;
  if (paths.size() != (command->extract ? 2u : 1u)) return ParseResult::Usage;
  command->input = paths[0];
  if (command->extract) {
    if (paths[1].empty()) return ParseResult::Usage;
    command->folder = paths[1];
  }
  return ParseResult::Ready;
}

int ScanOrExtract(const StreamCommand& command, std::FILE* out, std::FILE* err) {
  MessagePrinter printer(err);
  if (command.extract) {
    WrittenPrinter log(out);
    const ExtractRequest request{command.input, command.folder, command.options.minSize,
                                 command.force};
    return ExtractStreams(request, log, printer) ? kExitCompleted : kExitFailed;
  }
  ListingPrinter listing(out, command.json ? ListingFormat::JsonLines : ListingFormat::Text);
  const ScanOutcome outcome =
      ScanInputFile(command.input.c_str(), command.options, listing, printer);
  const bool printed = std::fflush(out) == 0 && std::ferror(out) == 0;
  if (!printed) ShowNotice(Notice::WriteFailed, "stdout", printer);
  return outcome == ScanOutcome::Completed && printed ? kExitCompleted : kExitFailed;
}

}  // namespace vellox::cli
