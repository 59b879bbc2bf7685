/*
 * Builds deflate settings in one pass over the given options, stopping with nullopt at the first
 * value that does not parse or is too high.
 */
#include "cli/compress_settings.h"

#include <string_view>

#include "core/files/cpu_count.h"

namespace vellox::cli {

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
  // Done after the loop so that only the last --jobs counts: `--jobs 8 --jobs 1` leaves
  // blockThreads at its default.
  if (jobs != 1) settings.blockThreads = jobs == 0 ? UsableCpuCount() : static_cast<unsigned>(jobs);
  return settings;
}

}  // namespace vellox::cli
