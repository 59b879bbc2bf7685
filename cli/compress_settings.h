// How `vellox compress` deflates: its --level and --jobs.
#pragma once

#include <cstdint>
#include <optional>

#include "cli/command_words.h"
#include "core/codec/stream_writers.h"

namespace vellox::cli {

inline constexpr std::uint64_t kHighestLevel = 9;
// The most threads --jobs takes: each holds four blocks and a deflater, about 0.8 MiB.
inline constexpr std::uint64_t kMostJobs = 128;

// The settings that the --level and --jobs of `words` ask for (the last of each given),
// or nullopt for a value they do not take. No --jobs, or --jobs 1, is the one-pass stream
// of the dialog's Compress; more, or 0 for every CPU the process may use, cut the input
// into blocks, whose stream is the same for any number of threads.
std::optional<DeflateSettings> DeflateSettingsFrom(const CommandWords& words);

}  // namespace vellox::cli
