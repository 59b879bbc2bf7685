/*
 * Fills a CompressCommand from the words of a compress command line and then turns it into deflate
 * settings. ReadCommandWords drives the parse, handing options to the takeOption callback and
 * collecting paths; the fields input and output are set only once exactly two paths are present.
 */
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
  // The order matters: the value must exist and parse before it is compared. The limits, 9 and
  // 128, also make the later narrowing casts lossless.
  return value && ParseCount(*value, count) && *count <= highest;
}

}  // namespace

ParseResult ParseCompressCommand(std::span<const char* const> args, CompressCommand* command) {
  const auto takeOption = [args, command](std::size_t* index) {
    std::optional<std::string_view> value;
    std::uint64_t count = 0;
    if (MatchValueOption(args, index, kLevel, &value)) {
      if (!ParseBoundedCount(value, kHighestLevel, &count)) return false;
      command->level = static_cast<int>(count);
      return true;
    }
    if (MatchValueOption(args, index, kJobs, &value)) {
      if (!ParseBoundedCount(value, kMostJobs, &count)) return false;
      command->jobs = static_cast<unsigned>(count);
      return true;
    }
    return false;
  };
  std::vector<std::string_view> paths;
  const ParseResult result = ReadCommandWords(args, takeOption, &paths);
  if (result != ParseResult::Ready) return result;
  if (paths.size() != 2) return ParseResult::Usage;
  command->input = paths[0];
  command->output = paths[1];
  return ParseResult::Ready;
}

DeflateSettings SettingsFor(const CompressCommand& command) {
  // A single job means zero block threads, the stream that is not cut into blocks. Zero jobs is
  // replaced by the CPU count.
  if (command.jobs == 1) return {command.level, 0};
  return {command.level, command.jobs == 0 ? UsableCpuCount() : command.jobs};
}

}  // namespace vellox::cli
