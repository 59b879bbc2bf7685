#include "cli/stream_commands.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/console.h"
#include "cli/message_printer.h"
#include "cli/standard_stream_files.h"
#include "cli/stream_listing.h"
#include "cli/terminal_progress.h"
#include "convert/outcome_messages.h"
#include "convert/stream_extractor.h"

namespace vellox::cli {
namespace {

// More threads than this are refused as a usage error rather than started.
constexpr std::uint64_t kMostJobs = 1024;

// A count in decimal digits only: no sign, no blank, nothing after it.
bool ParseCount(std::string_view text, std::uint64_t* count) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *count);
  return !text.empty() && error == std::errc{} && stop == end;
}

// The --min-size of `words` (the last one given), or the default; nullopt when it is not
// a count.
std::optional<std::uint64_t> MinSize(const CommandWords& words) {
  std::uint64_t minSize = ScanOptions{}.minSize;
  for (const GivenOption& given : words.options) {
    if (given.option->longName == "--min-size" && !ParseCount(given.value, &minSize)) {
      return std::nullopt;
    }
  }
  return minSize;
}

// The --jobs of `words` (the last one given), or the number of CPUs; nullopt when it is
// not a count of at least one.
std::optional<unsigned> Jobs(const CommandWords& words) {
  std::uint64_t jobs = std::max(1u, std::thread::hardware_concurrency());
  for (const GivenOption& given : words.options) {
    if (given.option->longName == "--jobs" &&
        (!ParseCount(given.value, &jobs) || jobs == 0 || jobs > kMostJobs)) {
      return std::nullopt;
    }
  }
  return static_cast<unsigned>(jobs);
}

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

// Prints the path of each file written, after erasing any progress line.
class WrittenPrinter final : public ExtractionLog {
 public:
  WrittenPrinter(std::FILE* out, TerminalProgress* progress) : out_(out), progress_(progress) {}
  void Written(const std::string& path, const FoundStream&) override {
    if (progress_ != nullptr) progress_->Clear();
    std::fprintf(out_, "%s\n", path.c_str());
  }

 private:
  std::FILE* out_;
  TerminalProgress* progress_;
};

}  // namespace

int RunScanCommand(const CommandUsage& command, std::span<const char* const> args,
                   const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  const std::optional<std::uint64_t> minSize = MinSize(words);
  const std::optional<unsigned> jobs = Jobs(words);
  if (words.malformed || !minSize || !jobs || words.operands.size() != 1 ||
      words.operands[0] == kStandardStream) {
    return kExitUsage;
  }
  const std::string input(words.operands[0]);
  const ScanOptions options{.minSize = *minSize, .damaged = words.Has("--damaged"), .jobs = *jobs};

  MessagePrinter printer(streams.err);
  ListingPrinter listing(streams.out,
                         words.Has("--json") ? ListingFormat::JsonLines : ListingFormat::Text);
  const ScanOutcome outcome = ScanInputFile(input.c_str(), options, listing, printer);
  const bool printed = std::fflush(streams.out) == 0 && std::ferror(streams.out) == 0;
  if (!printed) ShowNotice(Notice::WriteFailed, "stdout", printer);
  return outcome == ScanOutcome::Completed && printed ? kExitCompleted : kExitFailed;
}

int RunExtractCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams) {
  const CommandWords words = SplitCommandWords(command, args);
  const std::optional<std::uint64_t> minSize = MinSize(words);
  if (words.malformed || !minSize || words.operands.size() != 2 || words.operands[1].empty() ||
      words.operands[0] == kStandardStream || words.operands[1] == kStandardStream) {
    return kExitUsage;
  }
  const ExtractRequest request{std::string(words.operands[0]), std::string(words.operands[1]),
                               *minSize, words.Has("--force")};
  MessagePrinter printer(streams.err);
  if (!IsTerminal(streams.err)) {
    WrittenPrinter log(streams.out, nullptr);
    return ExtractStreams(request, log, printer) ? kExitCompleted : kExitFailed;
  }
  TerminalProgress progress(streams.err, printer, ProgressCount::InputShare);
  WrittenPrinter log(streams.out, &progress);
  return ExtractStreams(request, log, progress, NativeFileSystem(), &progress) ? kExitCompleted
                                                                               : kExitFailed;
}

}  // namespace vellox::cli
