// The blocks a run reads and writes: the input bytes it hands to a codec, their limit, and
// the size of each write to the output.
#pragma once

#include <cstdint>

#include "core/files/file_system.h"

namespace vellox {

// The buffer size, the size of every full write, and the threshold of the flush rule.
inline constexpr std::uint32_t kChunkSize = 16384;

// The most bytes one block may hold: zlib counts its input in 32 bits.
inline constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

struct InputBlock {
  const unsigned char* data;
  // A scan's block may be any size; the writers hand zlib at most kFourGiB - 1 of it.
  std::uint64_t length;
  // The view that `data` lies in, watched for losing its bytes; null for plain memory.
  const InputView* source = nullptr;
};

}  // namespace vellox
