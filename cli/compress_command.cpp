#include "cli/compress_command.h"

#include <string_view>
#include <vector>

#include "convert/cpu_count.h"

namespace vellox::cli {
namespace {

constexpr std::string_view kLevel = "--level";
constexpr std::string_view kJobs = "--jobs";
constexpr std::uint64_t kHighestLevel = 9;

// Reads a count of at most `highest` from an option's value.
bool ParseBoundedCount(const std::optional<std::string_view>& value, std::uint64_t highest,
                       std::uint64_t* count) {
  return value && ParseCount(*value, count) && *count <= highest;
}

}  // namespace

ParseResult ParseCompressCommand(std::span<const char* const> args, CompressCommand* command) {
  std::vector<std::string_view> paths;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view word = args[i];
    std::optional<std::string_view> value;
    std::uint64_t count = 0;
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      paths.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help") {
      return ParseResult::Help;
    } else if (MatchValueOption(args, &i, kLevel, &value)) {
      if (!ParseBoundedCount(value, kHighestLevel, &count)) return ParseResult::Usage;
      command->level = static_cast<int>(count);
    } else if (MatchValueOption(args, &i, kJobs, &value)) {
      if (!ParseBoundedCount(value, kMostJobs, &count)) return ParseResult::Usage;
      command->jobs = static_cast<unsigned>(count);
    } else {
      return ParseResult::Usage;
    }
  }
  if (paths.size() != 2) return ParseResult::Usage;
  command->input = paths[0];
  command->output = paths[1];
  return ParseResult::Ready;
}

DeflateSettings SettingsFor(const CompressCommand& command) {
  if (command.jobs == 1) return {command.level, 0};
  return {command.level, command.jobs == 0 ? UsableCpuCount() : command.jobs};
}

}  // namespace vellox::cli
