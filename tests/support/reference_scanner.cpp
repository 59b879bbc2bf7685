#include "tests/support/reference_scanner.h"

#include <zlib.h>

#include "res/message_texts.h"

namespace vellox::reference {
namespace {

// Tests the two header bytes of a zlib stream: method 8, a window code of at most 7, no preset
// dictionary, and a big-endian value divisible by 31. For 0x78 0x9C the value is 30876, which is
// 31 * 996, so it passes.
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

struct RawInflated {
  bool complete;  // zlib's raw inflate reached the end of the final block
  std::uint64_t consumed;
  std::uint64_t produced;
  std::uint64_t fromHuffman;  // the bytes of fixed and dynamic blocks
};

// zlib's raw inflate, reset for each candidate.
class RawInflater {
 public:
  RawInflater() { inflateInit2(&stream_, -15); }
  ~RawInflater() { inflateEnd(&stream_); }
  // The inflate state belongs to one z_stream, and a copy would end it twice.
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  RawInflated Run(const unsigned char* data, std::size_t length);

 private:
  z_stream stream_{};
};

// Inflates all of `data`, one block a call (Z_BLOCK), the bytes of each block counted by
// the type in its header, which starts where the block before ended.
RawInflated RawInflater::Run(const unsigned char* data, std::size_t length) {
  // A reset keeps the allocated state, which matters because Scan may run this at nearly every
  // offset.
  inflateReset(&stream_);
  z_stream& stream = stream_;
  // The first pass reads data_type before inflate has set it. A value left by the previous
  // candidate would shift the bit position or pass for a final block.
  stream.data_type = 0;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  unsigned char sink[4096];
  RawInflated result{false, 0, 0, 0};
  bool huffmanBlock = false;
  bool atBlockStart = true;
  int status = Z_OK;
  while (status == Z_OK) {
    // After the final block (64) inflate has only to end the stream.
    if (atBlockStart && (stream.data_type & 64) == 0) {
      // The bits of the last byte taken that inflate has not used start the next header.
      const std::uint64_t bit = (length - stream.avail_in) * 8 - (stream.data_type & 7);
      // With three bytes taken and five bits of the last one unused, bit is 19, so the header
      // starts at bit 3 of byte 2. inflate leaves fewer than eight bits unused at a block
      // boundary, so the mask by 7 above loses nothing.
      const std::uint64_t byte = bit / 8;
      // No byte is left for another header. The status is still Z_OK here, so the run counts as
      // incomplete. A final block that ends with the input does not come here, because of the test
      // for 64.
      if (byte >= length) break;
      unsigned header = data[byte];
      // The three header bits may straddle two bytes: from bit 7 on, the type lies in the next
      // one.
      if (byte + 1 < length) header |= unsigned{data[byte + 1]} << 8;
      // Skips the final-block bit and takes the two type bits; 0 is a stored block. The invalid
      // type 3 counts as Huffman here, but inflate then fails and the run is not complete.
      huffmanBlock = ((header >> (bit % 8 + 1)) & 3) != 0;
    }
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    // A block larger than the sink takes several calls. Bit 128 is then clear, so huffmanBlock
    // keeps its value until the block ends.
    status = inflate(&stream, Z_BLOCK);
    const std::uint64_t produced = sizeof sink - stream.avail_out;
    result.produced += produced;
    if (huffmanBlock) result.fromHuffman += produced;
    atBlockStart = (stream.data_type & 128) != 0;
  }
  result.complete = status == Z_STREAM_END;
  result.consumed = length - stream.avail_in;
  return result;
}

}  // namespace

Listed FromFound(const FoundStream& stream) {
  return {stream.offset,    stream.compressedLength, stream.decompressedLength,
          stream.levelHint, stream.windowSize,       stream.damage != nullptr ? stream.damage : "",
          stream.format};
}

std::vector<Listed> Scan(const unsigned char* data, std::size_t length,
                         const ScanOptions& options) {
  std::vector<Listed> listing;
  std::uint64_t damagedEnd = 0;
  RawInflater raw;
  for (std::size_t offset = 0; offset < length;) {
    if (offset + 2 <= length && IsHeader(data[offset], data[offset + 1])) {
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
        ++offset;
        continue;
      }
    }
    // A raw stream does not start inside a damaged stream listed, nor where a zlib stream is.
    if (options.raw && offset >= damagedEnd) {
      const RawInflated run = raw.Run(data + offset, length - offset);
      if (run.complete && run.fromHuffman > 0 && run.fromHuffman >= options.rawMinSize &&
          run.produced >= options.minSize) {
        listing.push_back({offset, run.consumed, run.produced, 0, 0, "", StreamFormat::Deflate});
        offset += static_cast<std::size_t>(run.consumed);
        continue;
      }
    }
    ++offset;
  }
  return listing;
}

}  // namespace vellox::reference
