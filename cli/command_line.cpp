#include "cli/command_line.h"

#include <string_view>

#include "cli/message_printer.h"
#include "cli/replace_command.h"
#include "cli/stream_commands.h"
#include "convert/conversion.h"

namespace vellox::cli {
namespace {

constexpr char kUsageHint[] =
    "usage: vellox expand INPUT OUTPUT OFFSET | vellox compress INPUT OUTPUT | "
    "vellox scan INPUT | vellox extract INPUT DIR | "
    "vellox replace INPUT OFFSET DATA OUTPUT | vellox --help\n";

constexpr char kHelp[] =
    "usage:\n"
    "  vellox expand INPUT OUTPUT OFFSET   inflate the zlib stream that starts at OFFSET\n"
    "                                      (exactly eight hex digits, e.g. 00007EDB)\n"
    "  vellox compress INPUT OUTPUT        deflate all of INPUT into one zlib stream\n"
    "  vellox scan [OPTIONS] INPUT         list the zlib streams in INPUT\n"
    "  vellox extract [OPTIONS] INPUT DIR  write each stream that scan lists to DIR/OFFSET.bin\n"
    "  vellox replace [--dry-run] [--in-place] INPUT OFFSET DATA [OUTPUT]\n"
    "                                      put DATA back into the stream at OFFSET\n"
    "  vellox --help | --version\n"
    "\n"
    "scan prints one line a stream, in file order:\n"
    "  OFFSET compressed=N decompressed=N level=L window=W\n"
    "OFFSET is what expand takes; compressed counts the header to the end of the checksum;\n"
    "level is the header's hint (0 fastest, 1 fast, 2 default, 3 maximum); window is in\n"
    "bytes. A stream is listed only when it inflates to its end with a correct checksum.\n"
    "  --min-size N   hide streams that decompress to fewer than N bytes (default 1; 0 also\n"
    "                 lists the streams of empty data)\n"
    "  --damaged      also list streams that decode some bytes and then fail, each line\n"
    "                 ending in \" damaged: \" and zlib's message\n"
    "  --json         print JSON lines: offset, compressed, decompressed, level, window,\n"
    "                 damaged (null, or the message)\n"
    "  --recipe       add the zlib settings that reproduce each complete stream byte for\n"
    "                 byte, recipe=LEVEL/MEMLEVEL/WINDOWBITS/STRATEGY (e.g. 6/8/15/default),\n"
    "                 or recipe=none; JSON key \"recipe\". Costs a recompression a stream.\n"
    "\n"
    "extract creates DIR (and the folders above it) at the first stream found and prints\n"
    "the path of each file written. A file that exists already is kept, reported and\n"
    "skipped (exit status 1); the other streams are still written.\n"
    "  --min-size N   as for scan\n"
    "  --force        replace files that exist\n"
    "\n"
    "replace writes OUTPUT as INPUT with the stream at OFFSET (as expand takes it) replaced\n"
    "by a new zlib stream of DATA of exactly the same length, so no byte outside the stream\n"
    "changes. It tries, until one fits: the settings that made the stream (unchanged DATA\n"
    "then gives an identical file), other zlib settings from the usual to the strongest,\n"
    "then zopfli. A shorter stream is padded with empty deflate blocks. One line on stderr\n"
    "names the attempt that fitted and the padding; when none fits, the message says by\n"
    "how many bytes the closest one was over, and nothing is written.\n"
    "  --dry-run      do everything but write; print what would be done\n"
    "  --in-place     no OUTPUT: write beside INPUT, then move the result over it\n"
    "\n"
    "Files of 4 GiB or more are refused. Exit status: 0 done, 1 failed (the message says\n"
    "why), 2 usage error.\n";

constexpr char kVersion[] = "vellox 1.0.0\n";

int UsageError(std::FILE* err) {
  std::fputs(kUsageHint, err);
  return kExitUsage;
}

int Convert(const ConversionRequest& request, std::FILE* err) {
  MessagePrinter printer(err);
  return RunConversion(request, printer) == ConversionOutcome::Completed ? kExitCompleted
                                                                         : kExitFailed;
}

}  // namespace

int DispatchCommandLine(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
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
  if (command == "expand" && args.size() == 4) {
    return Convert({args[1], args[2], args[3], ConvertMode::Expand}, err);
  }
  if (command == "compress" && args.size() == 3) {
    return Convert({args[1], args[2], "", ConvertMode::Compress}, err);
  }
  if (command == "replace") {
    ReplaceRequest request;
    const ParseResult result = ParseReplaceCommand(args, &request);
    if (result == ParseResult::Help) {
      std::fputs(kHelp, out);
      return kExitCompleted;
    }
    if (result == ParseResult::Ready) return RunReplaceCommand(request, out, err);
  }
  if (command == "scan" || command == "extract") {
    StreamCommand parsed;
    const ParseResult result = ParseStreamCommand(args, &parsed);
    if (result == ParseResult::Help) {
      std::fputs(kHelp, out);
      return kExitCompleted;
    }
    if (result == ParseResult::Ready) return ScanOrExtract(parsed, out, err);
  }
  return UsageError(err);
}

}  // namespace vellox::cli
