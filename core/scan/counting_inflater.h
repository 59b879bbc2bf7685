// The inflater a scan tries its damaged candidates and checks its framed streams with.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "core/run/blocks.h"

namespace vellox {

struct Attempt {
  int status;  // Z_STREAM_END, or the status that ended the attempt
  std::uint64_t consumed;
  std::uint64_t produced;
  std::uint32_t crc = 0;  // raw deflate only: the CRC-32 of what it produced
};

enum class Framing { Zlib, Raw };

// One inflater for the whole scan, reset for each candidate; what it decodes is counted
// and dropped.
class CountingInflater {
 public:
  CountingInflater() : initStatus_(inflateInit(&stream_)) {}
  ~CountingInflater() {
    if (initStatus_ == Z_OK) inflateEnd(&stream_);
  }
  CountingInflater(const CountingInflater&) = delete;
  CountingInflater& operator=(const CountingInflater&) = delete;

  int InitStatus() const { return initStatus_; }
  // zlib's message about the last attempt or the initialisation, or null.
  const char* Message() const { return stream_.msg; }

  Attempt InflateAndCount(const unsigned char* data, std::uint64_t length, Framing framing) {
    // The same window either way, so zlib keeps the one it has.
    inflateReset2(&stream_, framing == Framing::Raw ? -MAX_WBITS : MAX_WBITS);
    stream_.avail_in = 0;
    std::uint64_t given = 0;
    Attempt attempt{Z_OK, 0, 0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    // Inflate into the discard buffer until the stream ends or fails.
    while (attempt.status == Z_OK) {
      // zlib counts its input in 32 bits: a longer block is given in parts.
      if (stream_.avail_in == 0 && given < length) {
        const auto part = static_cast<uInt>(std::min<std::uint64_t>(length - given, UINT32_MAX));
        // zlib never writes through next_in; the cast only meets its pre-const signature.
        stream_.next_in = const_cast<Bytef*>(data + given);
        stream_.avail_in = part;
        given += part;
      }
      stream_.next_out = discard_;
      stream_.avail_out = kChunkSize;
      attempt.status = inflate(&stream_, Z_NO_FLUSH);
      const std::uint32_t made = kChunkSize - stream_.avail_out;
      attempt.produced += made;
      if (framing == Framing::Raw) {
        attempt.crc = static_cast<std::uint32_t>(crc32(attempt.crc, discard_, made));
      }
    }
    attempt.consumed = given - stream_.avail_in;
    return attempt;
  }

 private:
  z_stream stream_{};
  int initStatus_;
  unsigned char discard_[kChunkSize];
};

}  // namespace vellox
