// One zlib stream inflated from bytes in memory, its output handed on piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vellox {

struct InflationEnd {
  int status;              // Z_STREAM_END once the stream and its Adler-32 are complete
  const char* message;     // zlib's, or null
  std::uint64_t consumed;  // bytes of the input read
};

// Inflates the zlib stream at the start of `bytes`, handing each piece of output to
// `take`, until the stream ends, zlib fails, or `take` returns false (status Z_OK then).
InflationEnd InflateStream(std::span<const unsigned char> bytes,
                           const std::function<bool(std::span<const unsigned char>)>& take);

// The same for raw deflate data (a gzip member's or a zip entry's), which end with their
// final block: no zlib header, no Adler-32.
InflationEnd InflateRawDeflate(std::span<const unsigned char> bytes,
                               const std::function<bool(std::span<const unsigned char>)>& take);

}  // namespace vellox
