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
#include "cli/stream_listing.h"
#include "core/files/cpu_count.h"
#include "core/formats/zlib_settings.h"
#include "core/scan/stream_extractor.h"

namespace vellox::cli {
namespace {

// More than 256 threads are refused as a usage error rather than started: each holds
// about 2.2 MiB.
constexpr CountRange kScanJobsRange{1, 256};

// What scan and extract both take: --min-size, --raw-min and --jobs (the last of each
// given, or its default).
struct ScanCounts {
  std::uint64_t minSize = ScanOptions{}.minSize;
  std::uint64_t rawMinSize = kDefaultRawMinSize;
  std::uint64_t jobs = UsableCpuCount();
};

// Reads `counts` from `words`; the usage error of the first value refused.
std::optional<UsageError> ReadScanCounts(const CommandWords& words, ScanCounts* counts) {
  if (auto error = ReadCountOption(words, "--min-size", {}, &counts->minSize)) return error;
  if (auto error = ReadCountOption(words, "--raw-min", {}, &counts->rawMinSize)) return error;
  return ReadCountOption(words, "--jobs", kScanJobsRange, &counts->jobs);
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

// The settings that reproduce a complete zlib stream, or "none"; nothing for the other
// formats, which the listing says have none.
std::string RecipeOf(const FoundStream& stream, InputBlock block) {
  if (stream.Damaged() || stream.format != StreamFormat::Zlib) return {};
  const std::optional<ZlibSettings> recipe = FindZlibRecipe(StreamBytes(stream, block));
  return recipe ? FormatZlibSettings(*recipe) : "none";
}

class ListingPrinter final : public FoundStreamVisitor {
 public:
  ListingPrinter(std::FILE* out, ListingFormat format, Language language, bool recipes,
                 StreamTotals& totals, TerminalProgress* progress)
      : out_(out),
        format_(format),
        language_(language),
        recipes_(recipes),
        totals_(totals),
        progress_(progress) {}
  // Lines of several inputs start with the file's name; empty for one input.
  void SetFile(std::string_view file) { file_ = Utf8FromSystemText(file); }
  // A listing that cannot be printed ends the scan. Any progress line is erased first.
  bool Visit(const FoundStream& stream, InputBlock block) override {
    if (progress_ != nullptr) progress_->Clear();
    totals_.Add(stream);
    const std::string recipe = recipes_ ? RecipeOf(stream, block) : std::string();
    const std::string line =
        ListingLine(stream, format_, language_, recipes_ ? recipe.c_str() : nullptr, file_);
    return std::fputs(line.c_str(), out_) >= 0;
  }

 private:
  std::FILE* out_;
  ListingFormat format_;
  Language language_;
  bool recipes_;
  StreamTotals& totals_;
  TerminalProgress* progress_;
  std::string file_;
};

// Prints the path of each file written, after erasing any progress line.
class WrittenPrinter final : public ExtractionLog {
 public:
  WrittenPrinter(std::FILE* out, TerminalProgress* progress, StreamTotals& totals)
      : out_(out), progress_(progress), totals_(totals) {}
  void Written(const std::string& path, const FoundStream& stream) override {
    if (progress_ != nullptr) progress_->Clear();
    totals_.Add(stream);
    std::fprintf(out_, "%s\n", Utf8FromSystemText(path).c_str());
  }

 private:
  std::FILE* out_;
  TerminalProgress* progress_;
  StreamTotals& totals_;
};

// The line that ends a run whose messages go to a terminal: Summary (scan: the streams
// found) or SummaryWritten (extract).
void PrintSummary(MessageId summaryId, const StreamTotals& totals, MessagePrinter& printer) {
  const std::string summary =
      CatalogText(summaryId, printer.language(),
                  {std::to_string(totals.streams), std::to_string(totals.compressed),
                   std::to_string(totals.decompressed)});
  printer.ShowMessage(summary.c_str(), "", MessageStyle::Completion);
}

// Scans each input in turn; a failure of one does not stop the others.
bool ScanInputs(const CommandWords& words, const ScanOptions& options, ListingPrinter& listing,
                MessageOwner& owner) {
  bool allScanned = true;
  for (const std::string_view operand : words.operands) {
    const std::string input(operand);
    if (words.operands.size() > 1) listing.SetFile(input);
    const ScanOutcome outcome = ScanInputFile(input.c_str(), options, listing, owner);
    allScanned = allScanned && outcome == ScanOutcome::Completed;
    // A listing that could not be printed will not print for the next input either.
    if (outcome == ScanOutcome::Stopped) break;
  }
  return allScanned;
}

}  // namespace

int RunScanCommand(const CommandUsage& command, std::span<const char* const> args,
                   const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.error) return ReportUsageError(*words.error, streams);
  ScanCounts counts;
  if (auto error = ReadScanCounts(words, &counts)) return ReportUsageError(*error, streams);
  if (auto error = OperandCountError(command, words, std::nullopt))
    return ReportUsageError(*error, streams);
  if (auto error = StandardStreamError(command, words)) return ReportUsageError(*error, streams);
  MessagePrinter printer(streams.err, streams.language);
  // A terminal shows how far the scan of each input has got.
  std::optional<TerminalProgress> progress;
  if (IsTerminal(streams.err)) progress.emplace(streams.err, printer, ProgressCount::InputShare);
  TerminalProgress* shown = progress ? &*progress : nullptr;
  const ScanOptions options{.minSize = counts.minSize,
                            .damaged = words.Has("--damaged"),
                            .jobs = static_cast<unsigned>(counts.jobs),
                            .progress = shown,
                            .raw = words.Has("--raw"),
                            .rawMinSize = counts.rawMinSize};

  StreamTotals totals;
  ListingPrinter listing(streams.out,
                         words.Has("--json") ? ListingFormat::JsonLines : ListingFormat::Text,
                         streams.language, words.Has("--recipe"), totals, shown);
  const bool scanned = ScanInputs(words, options, listing,
                                  shown != nullptr ? *shown : static_cast<MessageOwner&>(printer));
  if (shown != nullptr) shown->Clear();
  const bool printed = PrintedOut(streams.out, printer);
  if (IsTerminal(streams.err)) PrintSummary(MessageId::Summary, totals, printer);
  return scanned && printed ? kExitCompleted : kExitFailed;
}

int RunExtractCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  if (words.error) return ReportUsageError(*words.error, streams);
  ScanCounts counts;
  if (auto error = ReadScanCounts(words, &counts)) return ReportUsageError(*error, streams);
  if (auto error = OperandCountError(command, words, 2)) return ReportUsageError(*error, streams);
  if (auto error = StandardStreamError(command, words)) return ReportUsageError(*error, streams);
  if (words.operands[1].empty())
    return ReportUsageError({UsageProblem::EmptyOperand, "DIR"}, streams);
  const ExtractRequest request{.inputPath = std::string(words.operands[0]),
                               .folder = std::string(words.operands[1]),
                               .minSize = counts.minSize,
                               .overwrite = words.Has("--force"),
                               .damaged = words.Has("--damaged"),
                               .jobs = static_cast<unsigned>(counts.jobs),
                               .raw = words.Has("--raw"),
                               .rawMinSize = counts.rawMinSize,
                               .inputName = Utf8FromSystemText(words.operands[0])};
  MessagePrinter printer(streams.err, streams.language);
  StreamTotals totals;
  if (!IsTerminal(streams.err)) {
    WrittenPrinter log(streams.out, nullptr, totals);
    const bool extracted = ExtractStreams(request, log, printer);
    return PrintedOut(streams.out, printer) && extracted ? kExitCompleted : kExitFailed;
  }
  TerminalProgress progress(streams.err, printer, ProgressCount::InputShare);
  WrittenPrinter log(streams.out, &progress, totals);
  const bool extracted = ExtractStreams(request, log, progress, NativeFileSystem(), &progress);
  progress.Clear();
  const bool printed = PrintedOut(streams.out, printer);
  PrintSummary(MessageId::SummaryWritten, totals, printer);
  return extracted && printed ? kExitCompleted : kExitFailed;
}

}  // namespace vellox::cli
