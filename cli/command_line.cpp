#include "cli/command_line.h"

#include <string_view>

#include "convert/conversion.h"

namespace vellox::cli {
namespace {

constexpr char kUsageHint[] =
    "usage: vellox expand INPUT OUTPUT OFFSET | vellox compress INPUT OUTPUT | vellox --help\n";

constexpr char kHelp[] =
    "usage:\n"
    "  vellox expand INPUT OUTPUT OFFSET   inflate the zlib stream that starts at OFFSET\n"
    "                                      (exactly eight hex digits, e.g. 00007EDB)\n"
    "  vellox compress INPUT OUTPUT        deflate all of INPUT into one zlib stream\n"
    "  vellox --help | --version\n"
    "\n"
    "Exit status: 0 done, 1 failed (the message says why), 2 usage error.\n";

constexpr char kVersion[] = "vellox 1.0.0\n";

// Each message box becomes one line: "CAPTION: TEXT", or TEXT alone without a caption.
class MessagePrinter final : public MessageOwner {
 public:
  explicit MessagePrinter(std::FILE* err) : err_(err) {}
  void ShowMessage(const char* text, const char* caption, MessageStyle) override {
    if (caption[0] != '\0') std::fprintf(err_, "%s: ", caption);
    std::fprintf(err_, "%s\n", text);
  }

 private:
  std::FILE* err_;
};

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

int RunCommandLine(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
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
  return UsageError(err);
}

}  // namespace vellox::cli
