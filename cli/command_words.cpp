#include "cli/command_words.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/message_printer.h"
#include "core/files/cpu_count.h"

namespace vellox::cli {
namespace {

constexpr std::size_t kMostDigits = 16;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool CommandWords::Has(std::string_view longName) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const GivenOption& given) { return given.option->longName == longName; });
}

bool ParseCount(std::string_view text, std::uint64_t* count) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *count);
  return !text.empty() && error == std::errc{} && stop == end;
}

CommandWords SplitCommandWords(const CommandUsage& command, std::span<const char* const> args) {
  CommandWords words;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      words.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // A long option's value may follow an '=', a short one's the letter itself (-j4).
    const bool isLong = word.starts_with("--");
    const std::size_t nameEnd = isLong            ? word.find('=')
                                : word.size() > 2 ? 2
                                                  : std::string_view::npos;
    const bool joined = nameEnd != std::string_view::npos;
    const std::size_t valueStart = isLong ? nameEnd + 1 : nameEnd;
    const OptionUsage* option = FindOption(command, word.substr(0, nameEnd));
    if (option == nullptr) {
      words.malformed = true;
    } else if (option->valueName.empty()) {
      if (joined) {
        words.malformed = true;
      } else if (option->longName == kHelpOption.longName) {
        words.help = true;
      } else {
        words.options.push_back({option, {}});
      }
    } else if (joined) {
      words.options.push_back({option, word.substr(valueStart)});
    } else if (i + 1 < args.size()) {
      words.options.push_back({option, args[++i]});
    } else {
      words.malformed = true;
    }
  }
  return words;
}

std::optional<DeflateSettings> DeflateSettingsFrom(const CommandWords& words) {
  std::uint64_t level = 0;
  std::uint64_t jobs = 1;
  DeflateSettings settings;
  for (const GivenOption& given : words.options) {
    if (given.option->longName == "--level") {
      if (!ParseCount(given.value, &level) || level > kHighestLevel) return std::nullopt;
      settings.level = static_cast<int>(level);
    } else if (given.option->longName == "--jobs") {
      if (!ParseCount(given.value, &jobs) || jobs > kMostJobs) return std::nullopt;
    }
  }
  if (jobs != 1) settings.blockThreads = jobs == 0 ? UsableCpuCount() : static_cast<unsigned>(jobs);
  return settings;
}

std::optional<std::uint64_t> ParseOffsetArgument(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  // from_chars alone would take a sign or stop early; every byte must be a digit.
  for (const char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;
  }
  std::uint64_t value = 0;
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
