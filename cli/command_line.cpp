#include "cli/command_line.h"

#include <string_view>

#include "cli/compress_command.h"
#include "cli/message_printer.h"
#include "cli/stream_commands.h"
#include "convert/conversion.h"

namespace vellox::cli {
namespace {

constexpr char kUsageHint[] =
    "usage: vellox expand INPUT OUTPUT OFFSET | vellox compress [OPTIONS] INPUT OUTPUT | "
    "vellox scan INPUT | vellox extract INPUT DIR | vellox --help\n";

constexpr char kHelp[] =
    "usage:\n"
    "  vellox expand INPUT OUTPUT OFFSET   inflate the zlib stream that starts at OFFSET\n"
    "                                      (exactly eight hex digits, e.g. 00007EDB)\n"
    "  vellox compress [OPTIONS] INPUT OUTPUT\n"
    "                                      deflate all of INPUT into one zlib stream\n"
    "  vellox scan [OPTIONS] INPUT         list the zlib streams in INPUT\n"
    "  vellox extract [OPTIONS] INPUT DIR  write each stream that scan lists to DIR/OFFSET.bin\n"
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
    "\n"
    "compress makes, with no option, the stream of the dialog's Compress: zlib's level 6\n"
    "on one thread.\n"
    "  --level L      zlib's level L, 0 (stored) to 9 (smallest)\n"
    "  --jobs N       deflate on N threads (0: every CPU this process may use; at most\n"
    "                 128), in blocks of 128 KiB joined into one stream; it is the same\n"
    "                 for every N but 1, and a little larger than the one-thread stream\n"
    "\n"
    "extract creates DIR (and the folders above it) at the first stream found and prints\n"
    "the path of each file written. A file that exists already is kept, reported and\n"
    "skipped (exit status 1); the other streams are still written.\n"
    "  --min-size N   as for scan\n"
    "  --force        replace files that exist\n"
    "\n"
    "Files of 4 GiB or more are refused. Exit status: 0 done, 1 failed (the message says\n"
    "why), 2 usage error.\n";

constexpr char kVersion[] = "vellox 1.0.0\n";

int UsageError(std::FILE* err) {
  std::fputs(kUsageHint, err);
  return kExitUsage;
}

int Convert(const ConversionRequest& request, std::FILE* err, const DeflateSettings& deflate = {}) {
  MessagePrinter printer(err);
  return RunConversion(request, printer, NativeFileSystem(), deflate) ==
                 ConversionOutcome::Completed
             ? kExitCompleted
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
  if (command == "compress") {
    CompressCommand parsed;
    const ParseResult result = ParseCompressCommand(args, &parsed);
    if (result == ParseResult::Help) {
      std::fputs(kHelp, out);
      return kExitCompleted;
    }
    if (result == ParseResult::Ready) {
      return Convert({parsed.input, parsed.output, "", ConvertMode::Compress}, err,
                     SettingsFor(parsed));
    }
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
