#include "core/formats/deflate_padding.h"

#include <zlib.h>

#include <cstdint>

namespace vellox {
namespace {

constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kTrailerBytes = 4;
constexpr unsigned kPresetDictionaryFlag = 0x20;
constexpr std::uint64_t kFixedBlockBits = 10;    // BFINAL 0, BTYPE 01, end-of-block code 0000000
constexpr std::uint64_t kStoredHeaderBits = 3;   // BFINAL 0, BTYPE 00, then to a byte boundary
constexpr std::uint64_t kStoredLengthBytes = 4;  // LEN 0 and NLEN 0xFFFF
constexpr std::uint64_t kStoredBlockBytes = 5;   // one starting at a byte boundary
// Eight empty fixed blocks are ten bytes, so eight choices reach every bit position.
constexpr unsigned kFixedBlockChoices = 8;
constexpr unsigned kDynamicBlockType = 2;
constexpr std::uint64_t kHclenPosition = 13;  // in a block: after BFINAL, BTYPE, HLIT, HDIST
constexpr std::uint64_t kFirstEntryPosition = 17;
constexpr unsigned kEntryBits = 3;
constexpr unsigned kMostEntries = 19;
constexpr unsigned kFewestEntries = 4;

std::uint64_t BytesForBits(std::uint64_t bits) { return (bits + 7) / 8; }

unsigned char ByteHolding(std::span<const unsigned char> data, std::uint64_t bitPosition) {
  return data[static_cast<std::size_t>(bitPosition / 8)];
}

unsigned ReadBits(std::span<const unsigned char> data, std::uint64_t position, unsigned count) {
  unsigned value = 0;
  for (unsigned i = 0; i < count; ++i, ++position) {
    const unsigned byte = ByteHolding(data, position);
    value |= ((byte >> (position % 8)) & 1u) << i;
  }
  return value;
}

struct DeflateShape {
  std::uint64_t bits;            // the length of the data in bits
  std::uint64_t lastBlockStart;  // where the final block's header starts
};

// Where the final block of `deflate` starts and its data ends, when it is one deflate
// stream that ends in its last byte. Inflating block by block stops at each block
// boundary, and at the final block's end before the bits up to the byte are dropped.
std::optional<DeflateShape> DeflateShapeOf(std::span<const unsigned char> deflate) {
  constexpr int kBitsHeld = 63;
  constexpr int kInLastBlock = 64;
  constexpr int kAtBlockBoundary = 128;
  z_stream inflater{};
  if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return std::nullopt;
  inflater.next_in = const_cast<unsigned char*>(deflate.data());
  inflater.avail_in = static_cast<uInt>(deflate.size());
  unsigned char sink[16384];
  DeflateShape shape{0, 0};
  int status = Z_OK;
  // Runs until the end of the final block, or a failure.
  for (;;) {
    inflater.next_out = sink;
    inflater.avail_out = sizeof sink;
    status = inflate(&inflater, Z_BLOCK);
    if (status != Z_OK) break;
    const std::uint64_t position =
        std::uint64_t{inflater.total_in} * 8 - (inflater.data_type & kBitsHeld);
    if ((inflater.data_type & kAtBlockBoundary) == 0) continue;
    if ((inflater.data_type & kInLastBlock) != 0) {
      shape.bits = position;
      break;
    }
    shape.lastBlockStart = position;
  }
  inflateEnd(&inflater);
  if (status != Z_OK || BytesForBits(shape.bits) != deflate.size()) return std::nullopt;
  return shape;
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<unsigned char>& out) : out_(out) {}
  void Write(std::uint32_t value, unsigned count) {
    pending_ |= std::uint64_t{value} << pendingCount_;
    pendingCount_ += count;
    for (; pendingCount_ >= 8; pendingCount_ -= 8, pending_ >>= 8)
      out_.push_back(static_cast<unsigned char>(pending_));
  }
  void AlignToByte() {
    if (pendingCount_ != 0) Write(0, 8 - pendingCount_);
  }
  // Appends bits [from, to) of `data`.
  void Copy(std::span<const unsigned char> data, std::uint64_t from, std::uint64_t to) {
    for (; from < to && from % 8 != 0; ++from) Write(ReadBits(data, from, 1), 1);
    for (; to - from >= 8; from += 8) Write(ByteHolding(data, from), 8);
    for (; from < to; ++from) Write(ReadBits(data, from, 1), 1);
  }

 private:
  std::vector<unsigned char>& out_;
  std::uint64_t pending_ = 0;
  unsigned pendingCount_ = 0;
};

// Empty blocks after the final one, which then is final no more: fixed ones, stored ones
// (the first of which ends the byte), fixed ones again, the last of all being final. And
// zero-length entries added to the code-length code of the old final block, when dynamic.
// Appending shifts no stored block off its byte boundary.
struct Padding {
  unsigned fixedBlocksFirst;
  std::uint64_t storedBlocks;
  unsigned fixedBlocksLast;
  unsigned extraEntries;
};

std::uint64_t PaddedBytes(const Padding& padding, std::uint64_t deflateBits) {
  std::uint64_t bits =
      deflateBits + padding.extraEntries * kEntryBits + padding.fixedBlocksFirst * kFixedBlockBits;
  if (padding.storedBlocks > 0) {
    bits = (BytesForBits(bits + kStoredHeaderBits) + kStoredLengthBytes +
            (padding.storedBlocks - 1) * kStoredBlockBytes) *
           8;
  }
  return BytesForBits(bits + padding.fixedBlocksLast * kFixedBlockBits);
}

// The plainest padding that makes `deflateBits` of data exactly `targetBytes` long.
std::optional<Padding> ChoosePadding(std::uint64_t deflateBits, unsigned spareEntries,
                                     std::uint64_t targetBytes) {
  for (unsigned extra = 0; extra <= spareEntries; ++extra) {
    for (unsigned first = 0; first < kFixedBlockChoices; ++first) {
      const Padding fixedOnly{first, 0, 0, extra};
      if (PaddedBytes(fixedOnly, deflateBits) == targetBytes) return fixedOnly;
      for (unsigned last = 0; last < kFixedBlockChoices; ++last) {
        const std::uint64_t withOneStored = PaddedBytes({first, 1, last, extra}, deflateBits);
        if (targetBytes >= withOneStored &&
            (targetBytes - withOneStored) % kStoredBlockBytes == 0) {
          return Padding{first, 1 + (targetBytes - withOneStored) / kStoredBlockBytes, last, extra};
        }
      }
    }
  }
  return std::nullopt;
}

class PaddingWriter {
 public:
  PaddingWriter(const Padding& padding, BitWriter& writer)
      : blocksLeft_(padding.fixedBlocksFirst + padding.storedBlocks + padding.fixedBlocksLast),
        writer_(writer) {}

  void WriteFixedBlocks(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      writer_.Write(NextFinalBit() | /*BTYPE 01=*/0b010, 3);
      writer_.Write(/*end of block=*/0, 7);
    }
  }
  void WriteStoredBlocks(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      writer_.Write(NextFinalBit() | /*BTYPE 00=*/0, 3);
      writer_.AlignToByte();
      writer_.Write(/*LEN=*/0x0000, 16);
      writer_.Write(/*NLEN=*/0xFFFF, 16);
    }
  }

 private:
  std::uint32_t NextFinalBit() { return --blocksLeft_ == 0 ? 1 : 0; }

  std::uint64_t blocksLeft_;
  BitWriter& writer_;
};

}  // namespace

std::optional<std::vector<unsigned char>> PadZlibStream(std::span<const unsigned char> stream,
                                                        std::size_t length) {
  if (stream.size() < kHeaderBytes + kTrailerBytes || length < stream.size() ||
      (stream[1] & kPresetDictionaryFlag) != 0) {
    return std::nullopt;
  }
  const auto deflate = stream.subspan(kHeaderBytes, stream.size() - kHeaderBytes - kTrailerBytes);
  const std::optional<DeflateShape> shape = DeflateShapeOf(deflate);
  if (!shape) return std::nullopt;
  const std::uint64_t targetBytes = length - kHeaderBytes - kTrailerBytes;
  if (targetBytes == deflate.size())
    return std::vector<unsigned char>(stream.begin(), stream.end());

  const std::uint64_t last = shape->lastBlockStart;
  const bool dynamicLast = ReadBits(deflate, last + 1, 2) == kDynamicBlockType;
  const unsigned hclen = dynamicLast ? ReadBits(deflate, last + kHclenPosition, 4) : 0;
  const unsigned spareEntries = dynamicLast ? kMostEntries - kFewestEntries - hclen : 0;
  const std::optional<Padding> padding = ChoosePadding(shape->bits, spareEntries, targetBytes);
  if (!padding) return std::nullopt;

  std::vector<unsigned char> padded(stream.begin(), stream.begin() + kHeaderBytes);
  padded.reserve(length);
  BitWriter writer(padded);
  writer.Copy(deflate, 0, last);
  const bool blocksAdded =
      padding->fixedBlocksFirst + padding->storedBlocks + padding->fixedBlocksLast > 0;
  writer.Write(/*BFINAL=*/blocksAdded ? 0 : 1, 1);
  if (padding->extraEntries == 0) {
    writer.Copy(deflate, last + 1, shape->bits);
  } else {
    const std::uint64_t entriesEnd =
        last + kFirstEntryPosition + (hclen + kFewestEntries) * kEntryBits;
    writer.Copy(deflate, last + 1, last + kHclenPosition);
    writer.Write(hclen + padding->extraEntries, 4);
    writer.Copy(deflate, last + kFirstEntryPosition, entriesEnd);
    for (unsigned i = 0; i < padding->extraEntries; ++i) writer.Write(/*unused=*/0, kEntryBits);
    writer.Copy(deflate, entriesEnd, shape->bits);
  }
  PaddingWriter blocks(*padding, writer);
  blocks.WriteFixedBlocks(padding->fixedBlocksFirst);
  blocks.WriteStoredBlocks(padding->storedBlocks);
  blocks.WriteFixedBlocks(padding->fixedBlocksLast);
  writer.AlignToByte();
  padded.insert(padded.end(), stream.end() - kTrailerBytes, stream.end());
  if (padded.size() != length) return std::nullopt;
  return padded;
}

}  // namespace vellox
