#include "cli/stream_commands.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/message_printer.h"
#include "cli/stream_listing.h"
#include "convert/outcome_messages.h"
#include "convert/stream_extractor.h"

namespace vellox::cli {
namespace {

constexpr std::string_view kMinSize = "--min-size";

// A count in decimal digits only: no sign, no blank, nothing after it.
bool ParseCount(std::string_view text, std::uint64_t* count) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *count);
  return !text.empty() && error == std::errc{} && stop == end;
}

// What the summary line counts.
struct StreamTotals {
  std::uint64_t streams = 0;
  std::uint64_t compressed = 0;
  std::uint64_t decompressed = 0;

  void Add(const FoundStream& stream) {
    ++streams;
    compressed += stream.compressedLength;
    decompressed += stream.decompressedLength;
  }
};

class ListingPrinter final : public FoundStreamVisitor {
 public:
  ListingPrinter(std::FILE* out, ListingFormat format, StreamTotals& totals)
      : out_(out), format_(format), totals_(totals) {}
  // Lines of several inputs start with the file's name; empty for one input.
  void SetFile(std::string_view file) { file_ = Utf8FromSystemText(file); }
  // A listing that cannot be printed ends the scan.
  bool Visit(const FoundStream& stream, InputBlock) override {
    totals_.Add(stream);
    return std::fputs(ListingLine(stream, format_, file_).c_str(), out_) >= 0;
  }

 private:
  std::FILE* out_;
  ListingFormat format_;
  StreamTotals& totals_;
  std::string file_;
};

class WrittenPrinter final : public ExtractionLog {
 public:
  WrittenPrinter(std::FILE* out, StreamTotals& totals) : out_(out), totals_(totals) {}
  void Written(const std::string& path, const FoundStream& stream) override {
    totals_.Add(stream);
    std::fprintf(out_, "%s\n", Utf8FromSystemText(path).c_str());
  }

 private:
  std::FILE* out_;
  StreamTotals& totals_;
};

// `summaryId` is Summary (scan: the streams found) or SummaryWritten (extract).
void PrintSummary(MessageId summaryId, const StreamTotals& totals, MessagePrinter& printer) {
  const std::string summary =
      CatalogText(summaryId, printer.language(),
                  {std::to_string(totals.streams), std::to_string(totals.compressed),
                   std::to_string(totals.decompressed)});
  printer.ShowMessage(summary.c_str(), "", MessageStyle::Completion);
}

// Scans each input in turn; a failure of one does not stop the others.
bool ScanInputs(const StreamCommand& command, ListingPrinter& listing, MessagePrinter& printer) {
  bool allScanned = true;
  for (const std::string& input : command.inputs) {
    if (command.inputs.size() > 1) listing.SetFile(input);
    const ScanOutcome outcome = ScanInputFile(input.c_str(), command.options, listing, printer);
    allScanned = allScanned && outcome == ScanOutcome::Completed;
    // A listing that could not be printed will not print for the next input either.
    if (outcome == ScanOutcome::Stopped) break;
  }
  return allScanned;
}

}  // namespace

ParseResult ParseStreamCommand(std::span<const char* const> args, StreamCommand* command) {
  command->extract = std::string_view(args[0]) == "extract";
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
    } else if (word == kMinSize || word.starts_with(std::string(kMinSize) + "=")) {
      const bool joined = word != kMinSize;
      if (!joined && ++i == args.size()) return ParseResult::Usage;
      const std::string_view value = joined ? word.substr(kMinSize.size() + 1) : args[i];
      if (!ParseCount(value, &command->options.minSize)) return ParseResult::Usage;
    } else if (word == "--damaged") {
      command->options.damaged = true;
    } else if (!command->extract && word == "--json") {
      command->json = true;
    } else if (command->extract && word == "--force") {
      command->force = true;
    } else {
      return ParseResult::Usage;
    }
  }
  if (command->extract ? paths.size() != 2 : paths.empty()) return ParseResult::Usage;
  if (command->extract) {
    if (paths[1].empty()) return ParseResult::Usage;
    command->folder = paths[1];
    paths.pop_back();
  }
  command->inputs.assign(paths.begin(), paths.end());
  return ParseResult::Ready;
}

int ScanOrExtract(const StreamCommand& command, const Console& console) {
  MessagePrinter printer(console.err, console.language);
  StreamTotals totals;
  if (command.extract) {
    WrittenPrinter log(console.out, totals);
    const ExtractRequest request{command.inputs[0], command.folder, command.options.minSize,
                                 command.force, command.options.damaged};
    const bool extracted = ExtractStreams(request, log, printer);
    if (console.summary) PrintSummary(MessageId::SummaryWritten, totals, printer);
    return extracted ? kExitCompleted : kExitFailed;
  }
  ListingPrinter listing(console.out, command.json ? ListingFormat::JsonLines : ListingFormat::Text,
                         totals);
  const bool scanned = ScanInputs(command, listing, printer);
  const bool printed = std::fflush(console.out) == 0 && std::ferror(console.out) == 0;
  if (!printed) ShowNotice(Notice::WriteFailed, "stdout", printer);
  if (console.summary) PrintSummary(MessageId::Summary, totals, printer);
  return scanned && printed ? kExitCompleted : kExitFailed;
}

}  // namespace vellox::cli
