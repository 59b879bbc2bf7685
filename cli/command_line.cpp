#include "cli/command_line.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/message_printer.h"
#include "cli/offset_argument.h"
#include "cli/stream_commands.h"
#include "convert/conversion.h"

namespace vellox::cli {
namespace {

constexpr char kUsageHint[] =
    "usage: vellox expand [--partial] INPUT OUTPUT OFFSET | vellox compress INPUT OUTPUT | "
    "vellox scan INPUT... | vellox extract INPUT DIR | vellox --help\n";

constexpr char kHelp[] =
    "usage:\n"
    "  vellox expand [--partial] INPUT OUTPUT OFFSET\n"
    "                                      inflate the zlib stream that starts at OFFSET\n"
    "                                      (1 to 16 hex digits, with or without 0x)\n"
    "  vellox compress INPUT OUTPUT        deflate all of INPUT into one zlib stream\n"
    "  vellox scan [OPTIONS] INPUT...      list the zlib streams in each INPUT\n"
    "  vellox extract [OPTIONS] INPUT DIR  write each stream that scan lists to DIR/OFFSET.bin\n"
    "  vellox --help | --version\n"
    "\n"
    "scan prints one line a stream, in file order:\n"
    "  OFFSET compressed=N decompressed=N level=L window=W\n"
    "OFFSET is what expand takes; compressed counts the header to the end of the checksum;\n"
    "level is the header's hint (0 fastest, 1 fast, 2 default, 3 maximum); window is in\n"
    "bytes. A stream is listed only when it inflates to its end with a correct checksum.\n"
    "With more than one INPUT each line starts with the file's name and a colon, and a\n"
    "file that cannot be scanned does not stop the others.\n"
    "  --min-size N   hide streams that decompress to fewer than N bytes (default 1; 0 also\n"
    "                 lists the streams of empty data)\n"
    "  --damaged      also list streams that decode some bytes and then fail, each line\n"
    "                 ending in \" damaged: \" and zlib's message\n"
    "  --json         print JSON lines: offset, compressed, decompressed, level, window,\n"
    "                 damaged (null, or the message); file, with more than one INPUT\n"
    "\n"
    "extract creates DIR (and the folders above it) at the first stream found and prints\n"
    "the path of each file written. A file that exists already is kept, reported and\n"
    "skipped (exit status 1); the other streams are still written.\n"
    "  --min-size N   as for scan\n"
    "  --force        replace files that exist\n"
    "  --damaged      also write the decoded part of each damaged stream to DIR/OFFSET.partial\n"
    "\n"
    "expand --partial keeps the bytes decoded before the stream failed (exit status 1).\n"
    "\n"
    "Files of 4 GiB or more are refused. Exit status: 0 done, 1 failed (the message says\n"
    "why), 2 usage error. Messages are in English, or in Japanese when the locale is (the\n"
    "first of LC_ALL, LC_MESSAGES and LANG that is set starts with \"ja\"; on Windows, the\n"
    "user's UI language).\n";

constexpr char kVersion[] = "vellox 1.0.0\n";

int UsageError(std::FILE* err) {
  std::fputs(kUsageHint, err);
  return kExitUsage;
}

int Convert(const ConversionRequest& request, const Console& console) {
  MessagePrinter printer(console.err, console.language);
  return RunConversion(request, printer) == ConversionOutcome::Completed ? kExitCompleted
                                                                         : kExitFailed;
}

// A malformed offset is a usage error, told with the forms that are accepted.
int OffsetUsageError(std::string_view text, const Console& console) {
  MessagePrinter printer(console.err, console.language);
  const std::string caption = CatalogText(MessageId::Error, console.language);
  const std::string said = CatalogText(MessageId::BadOffset, console.language) + ": " +
                           Utf8FromSystemText(text) + " (" +
                           CatalogText(MessageId::OffsetForms, console.language) + ")";
  printer.ShowMessage(said.c_str(), caption.c_str(), MessageStyle::Warning);
  return kExitUsage;
}

// expand [--partial] INPUT OUTPUT OFFSET; the option may stand anywhere before "--".
int Expand(std::span<const char* const> args, const Console& console) {
  std::vector<std::string_view> words;
  bool keepPartial = false;
  bool optionsEnded = false;
  for (const std::string_view word : args.subspan(1)) {
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && word == "--partial") {
      keepPartial = true;
    } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      return UsageError(console.err);
    } else {
      words.push_back(word);
    }
  }
  if (words.size() != 3) return UsageError(console.err);
  const std::optional<std::uint64_t> offset = ParseOffsetArgument(words[2]);
  if (!offset) return OffsetUsageError(words[2], console);
  ConversionRequest request{std::string(words[0]), std::string(words[1]), "", ConvertMode::Expand};
  request.offset = offset;
  request.keepPartial = keepPartial;
  return Convert(request, console);
}

}  // namespace

int DispatchCommandLine(std::span<const char* const> args, const Console& console) {
  std::FILE* const out = console.out;
  std::FILE* const err = console.err;
  if (args.empty()) return UsageError(err);
  const std::string_view command = args[0];
  if (command == "--help" && args.size() == 1) {
    std::fputs(kHelp, out);
    return kExitCompleted;
  }
  if (command == "--version" && args.size() == 1) {
    std::fputs(kVersion, out);
    return kExitCompleted;
  }
  if (command == "expand") return Expand(args, console);
  if (command == "compress" && args.size() == 3) {
    return Convert({args[1], args[2], "", ConvertMode::Compress}, console);
  }
  if (command == "scan" || command == "extract") {
    StreamCommand parsed;
    const ParseResult result = ParseStreamCommand(args, &parsed);
    if (result == ParseResult::Help) {
      std::fputs(kHelp, out);
      return kExitCompleted;
    }
    if (result == ParseResult::Ready) return ScanOrExtract(parsed, console);
  }
  return UsageError(err);
}

}  // namespace vellox::cli
