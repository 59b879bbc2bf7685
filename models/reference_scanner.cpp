#include "models/reference_scanner.h"

#include <zlib.h>

#include <utility>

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
  StreamDamage damage;
  std::string zlibMessage;
  std::uint32_t crc;  // of the bytes produced
};

// How an inflation that ended with `status` and zlib's `message` (or null) is listed.
StreamDamage DamageOf(int status, const char* message) {
  if (status == Z_STREAM_END) return StreamDamage::None;
  if (status == Z_BUF_ERROR) return StreamDamage::CutShort;
  return message != nullptr ? StreamDamage::ZlibMessage : StreamDamage::UnknownZlibFailure;
}

// zlib's inflate with `windowBits` over all of `data`, into a buffer that is thrown away.
Inflated InflateAll(const unsigned char* data, std::size_t length, int windowBits) {
  z_stream stream{};
  inflateInit2(&stream, windowBits);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  unsigned char sink[4096];
  std::uint64_t produced = 0;
  uLong crc = crc32(0, nullptr, 0);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    status = inflate(&stream, Z_NO_FLUSH);
    produced += sizeof sink - stream.avail_out;
    crc = crc32(crc, sink, static_cast<uInt>(sizeof sink - stream.avail_out));
  }
  const StreamDamage damage = DamageOf(status, stream.msg);
  Inflated result{status,
                  length - stream.avail_in,
                  produced,
                  damage,
                  damage == StreamDamage::ZlibMessage ? stream.msg : "",
                  static_cast<std::uint32_t>(crc)};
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
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  RawInflated Run(const unsigned char* data, std::size_t length);

 private:
  z_stream stream_{};
};

// Inflates all of `data`, one block a call (Z_BLOCK), the bytes of each block counted by
// the type in its header, which starts where the block before ended.
RawInflated RawInflater::Run(const unsigned char* data, std::size_t length) {
  inflateReset(&stream_);
  z_stream& stream = stream_;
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
      const std::uint64_t byte = bit / 8;
      if (byte >= length) break;
      unsigned header = data[byte];
      if (byte + 1 < length) header |= unsigned{data[byte + 1]} << 8;
      huffmanBlock = ((header >> (bit % 8 + 1)) & 3) != 0;
    }
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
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

std::uint32_t Little(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// A gzip member or zip entry as its header describes it.
struct Framed {
  StreamFormat format;
  std::size_t data;
  std::optional<std::string> name;
  bool descriptor = false;  // zip: the sizes and CRC-32 follow the data
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0, uncompressedSize = 0;
  bool zip64 = false;  // zip: the extra field has a zip64 field; a descriptor's sizes are 8 bytes
};

std::optional<Framed> GzipHeader(const unsigned char* data, std::size_t length, std::size_t at) {
  const std::size_t start = at;
  if (length - at < 10 || data[at] != 0x1F || data[at + 1] != 0x8B || data[at + 2] != 8 ||
      (data[at + 3] & 0xE0) != 0) {
    return std::nullopt;
  }
  const unsigned flags = data[at + 3];
  Framed member{StreamFormat::Gzip, 0, std::nullopt};
  at += 10;
  if (flags & 4) {
    if (length - at < 2) return std::nullopt;
    const std::size_t extra = Little(data + at, 2);
    if (length - at - 2 < extra) return std::nullopt;
    at += 2 + extra;
  }
  for (const unsigned field : {8u, 16u}) {
    if ((flags & field) == 0) continue;
    std::string text;
    for (; at < length && data[at] != 0; ++at) text += static_cast<char>(data[at]);
    if (at == length) return std::nullopt;
    ++at;
    if (field == 8) member.name = text;
  }
  if (flags & 2) {
    if (length - at < 2) return std::nullopt;
    const uLong crc = crc32(0, data + start, static_cast<uInt>(at - start));
    if ((crc & 0xFFFF) != Little(data + at, 2)) return std::nullopt;
    at += 2;
  }
  member.data = at;
  return member;
}

std::optional<Framed> ZipHeader(const unsigned char* data, std::size_t length, std::size_t at) {
  if (length - at < 30 || Little(data + at, 4) != 0x04034B50) return std::nullopt;
  const unsigned char* header = data + at;
  const std::uint32_t flags = Little(header + 6, 2);
  Framed entry{StreamFormat::Zip,      0,
               std::nullopt,           (flags & 8) != 0,
               Little(header + 14, 4), Little(header + 18, 4),
               Little(header + 22, 4)};
  if (Little(header + 8, 2) != 8 || (flags & 1) != 0) return std::nullopt;
  const std::size_t nameLength = Little(header + 26, 2);
  entry.data = at + 30 + nameLength + Little(header + 28, 2);
  if (entry.data > length) return std::nullopt;
  // The zip64 field, tag 1, holds an 8-byte value for each size of FFFFFFFF, uncompressed
  // first.
  std::size_t zip64 = 0, zip64Length = 0;
  for (std::size_t field = at + 30 + nameLength; field + 4 <= entry.data;
       field += 4 + Little(data + field + 2, 2)) {
    if (Little(data + field, 2) == 1 && field + 4 + Little(data + field + 2, 2) <= entry.data) {
      zip64 = field + 4;
      zip64Length = Little(data + field + 2, 2);
      entry.zip64 = true;
      break;
    }
  }
  for (std::uint64_t* size : {&entry.uncompressedSize, &entry.compressedSize}) {
    if (*size != 0xFFFFFFFF) continue;
    if (zip64Length < 8) return std::nullopt;
    *size = Little(data + zip64, 4) | std::uint64_t{Little(data + zip64 + 4, 4)} << 32;
    zip64 += 8;
    zip64Length -= 8;
  }
  entry.name = std::string(reinterpret_cast<const char*>(header + 30), nameLength);
  return entry;
}

// The stream at `offset`: zlib inflates it, then the framing's checks decide.
std::optional<Listed> Candidate(const unsigned char* data, std::size_t length, std::size_t offset) {
  if (length - offset >= 2 && IsHeader(data[offset], data[offset + 1])) {
    const Inflated run = InflateAll(data + offset, length - offset, MAX_WBITS);
    return Listed{offset,
                  run.consumed,
                  run.produced,
                  static_cast<unsigned>(data[offset + 1] >> 6),
                  std::uint32_t{1} << ((data[offset] >> 4) + 8),
                  run.damage,
                  StreamFormat::Zlib,
                  offset + 2,
                  std::nullopt,
                  run.zlibMessage};
  }
  std::optional<Framed> framed = GzipHeader(data, length, offset);
  if (!framed) framed = ZipHeader(data, length, offset);
  if (!framed) return std::nullopt;
  const Inflated run = InflateAll(data + framed->data, length - framed->data, -MAX_WBITS);
  Listed stream{offset,
                framed->data + run.consumed - offset,
                run.produced,
                0,
                0,
                run.damage,
                framed->format,
                framed->data,
                framed->name,
                run.zlibMessage};
  if (run.status != Z_STREAM_END) return stream;
  // The reference reads inputs held in memory: what zlib consumed fits a size_t.
  std::size_t end = framed->data + static_cast<std::size_t>(run.consumed);
  std::uint32_t crc = framed->crc;
  bool sizesAgree = false;
  StreamDamage sizesDamage = StreamDamage::SizesMismatch;
  std::size_t trailer = end;
  if (framed->format == StreamFormat::Gzip) {
    end += 8;
    sizesDamage = StreamDamage::IsizeMismatch;
    if (end <= length) {
      crc = Little(data + trailer, 4);
      sizesAgree = Little(data + trailer + 4, 4) == static_cast<std::uint32_t>(run.produced);
    }
  } else {
    std::uint64_t compressedSize = framed->compressedSize;
    std::uint64_t uncompressedSize = framed->uncompressedSize;
    if (framed->descriptor) {
      if (length - trailer >= 4 && Little(data + trailer, 4) == 0x08074B50) trailer += 4;
      const int width = framed->zip64 ? 8 : 4;
      end = trailer + 4 + 2 * static_cast<std::size_t>(width);
      const auto load = [&](std::size_t from) {
        return width == 4
                   ? std::uint64_t{Little(data + from, 4)}
                   : Little(data + from, 4) | std::uint64_t{Little(data + from + 4, 4)} << 32;
      };
      if (end <= length) {
        crc = Little(data + trailer, 4);
        compressedSize = load(trailer + 4);
        uncompressedSize = load(trailer + 4 + static_cast<std::size_t>(width));
      }
    }
    sizesAgree = run.consumed == compressedSize && run.produced == uncompressedSize;
  }
  if (end > length) {
    stream.compressed = length - offset;
    stream.damage = StreamDamage::CutShort;
    return stream;
  }
  stream.compressed = end - offset;
  stream.damage = !sizesAgree      ? sizesDamage
                  : run.crc != crc ? StreamDamage::CrcMismatch
                                   : StreamDamage::None;
  return stream;
}

class ListingRecorder final : public FoundStreamVisitor {
 public:
  bool Visit(const FoundStream& stream, InputBlock) override {
    listing.push_back(FromFound(stream));
    return true;
  }
  std::vector<Listed> listing;
};

}  // namespace

Scanned ScanListing(const unsigned char* data, std::size_t length, const ScanOptions& options) {
  ListingRecorder recorder;
  const ScanResult result = ScanBlock({data, length}, options, recorder);
  return {std::move(recorder.listing), result};
}

Listed FromFound(const FoundStream& stream) {
  return {stream.offset,
          stream.compressedLength,
          stream.decompressedLength,
          stream.levelHint,
          stream.windowSize,
          stream.damage,
          stream.format,
          stream.dataOffset,
          stream.name ? std::optional<std::string>(*stream.name) : std::nullopt,
          stream.zlibMessage != nullptr ? stream.zlibMessage : ""};
}

std::ostream& operator<<(std::ostream& out, const Listed& line) {
  return out << "{offset " << line.offset << ", format " << static_cast<int>(line.format)
             << ", compressed " << line.compressed << ", decompressed " << line.decompressed
             << ", level " << line.level << ", window " << line.window << ", data " << line.data
             << ", name " << line.name.value_or("(none)") << ", damage "
             << static_cast<int>(line.damage) << " \"" << line.zlibMessage << "\"}";
}

namespace {

// A zlib stream, gzip member or zip entry, complete, that starts after `offset` and before
// `end` and reaches `end`: such a stream wins over the raw candidate around it.
bool FramedStreamReaches(const unsigned char* data, std::size_t length, std::size_t offset,
                         std::uint64_t end) {
  for (std::size_t inside = offset + 1; inside < end; ++inside) {
    const std::optional<Listed> stream = Candidate(data, length, inside);
    if (stream && stream->damage == StreamDamage::None && inside + stream->compressed >= end) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<Listed> Scan(const unsigned char* data, std::size_t length,
                         const ScanOptions& options) {
  std::vector<Listed> listing;
  std::uint64_t damagedEnd = 0;
  RawInflater raw;
  for (std::size_t offset = 0; offset < length;) {
    if (const std::optional<Listed> stream = Candidate(data, length, offset)) {
      const bool bigEnough = stream->decompressed >= options.minSize;
      if (stream->damage == StreamDamage::None) {
        if (bigEnough) listing.push_back(*stream);
        offset += static_cast<std::size_t>(stream->compressed);
        continue;
      }
      if (options.damaged && stream->decompressed > 0 && bigEnough && offset >= damagedEnd) {
        listing.push_back(*stream);
        damagedEnd = offset + stream->compressed;
        ++offset;
        continue;
      }
    }
    // A raw stream does not start inside a damaged stream listed, nor where another is.
    if (options.raw && offset >= damagedEnd) {
      const RawInflated run = raw.Run(data + offset, length - offset);
      if (run.complete && run.fromHuffman > 0 && run.fromHuffman >= options.rawMinSize &&
          run.produced >= options.minSize &&
          !FramedStreamReaches(data, length, offset, offset + run.consumed)) {
        listing.push_back({offset, run.consumed, run.produced, 0, 0, StreamDamage::None,
                           StreamFormat::Deflate, offset, std::nullopt});
        offset += static_cast<std::size_t>(run.consumed);
        continue;
      }
    }
    ++offset;
  }
  return listing;
}

}  // namespace vellox::reference
