#include "core/formats/zlib_inflation.h"

#include <zlib.h>

namespace vellox {

namespace {

// `windowBits` as inflateInit2 takes it: 15 for a zlib stream, -15 for raw deflate.
InflationEnd Inflate(std::span<const unsigned char> bytes, int windowBits,
                     const std::function<bool(std::span<const unsigned char>)>& take) {
  constexpr std::size_t kBufferSize = 16384;
  z_stream inflater{};
  if (const int status = inflateInit2(&inflater, windowBits); status != Z_OK) {
    return {status, inflater.msg, 0};
  }
  inflater.next_in = const_cast<unsigned char*>(bytes.data());
  inflater.avail_in = static_cast<uInt>(bytes.size());
  unsigned char plain[kBufferSize];
  int status = Z_OK;
  bool taking = true;
  // Runs until the stream ends or fails, or the output is not wanted any more.
  while (taking && status == Z_OK) {
    inflater.next_out = plain;
    inflater.avail_out = kBufferSize;
    status = inflate(&inflater, Z_NO_FLUSH);
    taking = take({plain, kBufferSize - inflater.avail_out});
  }
  // zlib's messages are constant strings that outlive the stream.
  const InflationEnd end{status, inflater.msg, inflater.total_in};
  inflateEnd(&inflater);
  return end;
}

}  // namespace

InflationEnd InflateStream(std::span<const unsigned char> bytes,
                           const std::function<bool(std::span<const unsigned char>)>& take) {
  return Inflate(bytes, MAX_WBITS, take);
}

InflationEnd InflateRawDeflate(std::span<const unsigned char> bytes,
                               const std::function<bool(std::span<const unsigned char>)>& take) {
  return Inflate(bytes, -MAX_WBITS, take);
}

}  // namespace vellox
