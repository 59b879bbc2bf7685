// A PNG image's framing: the signature, then chunks of a length, a type, the data and a
// CRC-32 over the type and the data. Offsets are those of the bytes given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vellox {

inline constexpr std::uint64_t kPngSignatureSize = 8;

bool IsPngSignature(const unsigned char* at, std::uint64_t left);

struct PngChunk {
  std::uint64_t offset;  // of its length field
  std::uint32_t length;  // of its data
  std::string_view type;

  std::uint64_t DataOffset() const { return offset + 8; }
  std::uint64_t CrcOffset() const { return DataOffset() + length; }
  std::uint64_t End() const { return CrcOffset() + 4; }
  bool operator==(const PngChunk&) const = default;
};

// The chunks of the image whose signature starts `bytes`, IHDR first and IEND last, when
// each length fits in 31 bits and in the bytes, each type is four letters and each CRC is
// true; none otherwise. Bytes after IEND are not read.
std::optional<std::vector<PngChunk>> ReadPngChunks(std::span<const unsigned char> bytes);

// The chunk whose data hold [offset, offset + length); none when no chunk's data do.
std::optional<PngChunk> ChunkHolding(std::span<const PngChunk> chunks, std::uint64_t offset,
                                     std::uint64_t length);

// The CRC-32 of a chunk's type and data, the data given in pieces.
std::uint32_t PngChunkCrc(std::string_view type,
                          std::span<const std::span<const unsigned char>> dataPieces);

}  // namespace vellox
