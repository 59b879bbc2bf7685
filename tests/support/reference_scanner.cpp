#include "tests/support/reference_scanner.h"

#include <zlib.h>

#include "res/message_texts.h"

namespace vellox::reference {
namespace {

bool IsHeader(unsigned first, unsigned second) {
  const bool deflate = (first & 0x0F) == 8 && (first >> 4) <= 7;
  const bool presetDictionary = (second & 0x20) != 0;
  return deflate && !presetDictionary && (first * 256 + second) % 31 == 0;
}

struct Inflated {
  int status;
  std::uint64_t consumed;
  std::uint64_t produced;
  std::string message;
};

// zlib's inflate over all of `data`, into a buffer that is thrown away.
Inflated InflateAll(const unsigned char* data, std::size_t length) {
  z_stream stream{};
  inflateInit(&stream);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  unsigned char sink[4096];
  std::uint64_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    status = inflate(&stream, Z_NO_FLUSH);
    produced += sizeof sink - stream.avail_out;
  }
  Inflated result{status, length - stream.avail_in, produced,
                  status == Z_BUF_ERROR   ? kTruncatedStreamText
                  : stream.msg != nullptr ? stream.msg
                                          : ""};
  inflateEnd(&stream);
  return result;
}

}  // namespace

Listed FromFound(const FoundStream& stream) {
  return {stream.offset,    stream.compressedLength, stream.decompressedLength,
          stream.levelHint, stream.windowSize,       stream.damage != nullptr ? stream.damage : ""};
}

std::vector<Listed> Scan(const unsigned char* data, std::size_t length,
                         const ScanOptions& options) {
  std::vector<Listed> listing;
  std::uint64_t damagedEnd = 0;
  for (std::size_t offset = 0; offset + 2 <= length;) {
    if (!IsHeader(data[offset], data[offset + 1])) {
      ++offset;
      continue;
    }
    const Inflated run = InflateAll(data + offset, length - offset);
    const Listed stream{offset,
                        run.consumed,
                        run.produced,
                        static_cast<unsigned>(data[offset + 1] >> 6),
                        std::uint32_t{1} << ((data[offset] >> 4) + 8),
                        run.status == Z_STREAM_END ? "" : run.message};
    const bool bigEnough = run.produced >= options.minSize;
    if (run.status == Z_STREAM_END) {
      if (bigEnough) listing.push_back(stream);
      offset += static_cast<std::size_t>(run.consumed);
      continue;
    }
    if (options.damaged && run.produced > 0 && bigEnough && offset >= damagedEnd) {
      listing.push_back(stream);
      damagedEnd = offset + run.consumed;
    }
    ++offset;
  }
  return listing;
}

}  // namespace vellox::reference
