/*
 * Turns the text of an offset into a number, and words the refusal when it is none.
 * ParseOffsetArgument checks the whole text before converting it and prints nothing itself.
 */
#include "cli/offset_argument.h"

#include <charconv>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/message_printer.h"

namespace vellox::cli {
namespace {

// Sixteen digits of 4 bits fill 64 bits exactly, so the conversion cannot overflow. Leading zeros
// count too.
constexpr std::size_t kMostDigits = 16;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::optional<std::uint64_t> ParseOffsetArgument(std::string_view text) {
  // One prefix is removed, before the length is tested: "0x" alone becomes empty and is refused.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  // from_chars alone would take a sign or stop early; every byte must be a digit.
  for (const char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;
  }
  std::uint64_t value = 0;
  // The result needs no check after the tests above; "0x1F" arrives here as "1F" and gives 31.
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

int OffsetUsageError(std::string_view text, const StandardStreams& streams) {
  MessagePrinter printer(streams.err, streams.language);
  const std::string caption = CatalogText(MessageId::Error, streams.language);
  const std::string said = CatalogText(MessageId::BadOffset, streams.language) + ": " +
                           Utf8FromSystemText(text) + " (" +
                           CatalogText(MessageId::OffsetForms, streams.language) + ")";
  printer.ShowMessage(said.c_str(), caption.c_str(), MessageStyle::Warning);
  return kExitUsage;
}

}  // namespace vellox::cli
