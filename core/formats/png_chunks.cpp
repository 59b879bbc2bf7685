/*
 * Walks a PNG's chunks from the signature to IEND and checks each one before accepting it, so a
 * returned list describes a fully verified chain. The chunks hold offsets and views into the
 * caller's bytes, not copies, so those bytes must outlive them. ChunkHolding then maps a byte
 * range to its chunk, and PngChunkCrc serves the walk as well as callers whose data lie in several
 * pieces.
 */
#include "core/formats/png_chunks.h"

#include <algorithm>
#include <cstring>

#include "core/formats/crc32.h"

namespace vellox {
namespace {

std::uint32_t LoadBe32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         std::uint32_t{at[3]};
}

bool IsChunkType(const unsigned char* at) {
  return std::all_of(
      at, at + 4, [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

bool IsPngSignature(const unsigned char* at, std::uint64_t left) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return left >= kPngSignatureSize && std::memcmp(at, kSignature, sizeof kSignature) == 0;
}

std::optional<std::vector<PngChunk>> ReadPngChunks(std::span<const unsigned char> bytes) {
  constexpr std::uint32_t kLongestData = 0x7FFFFFFF;
  if (!IsPngSignature(bytes.data(), bytes.size())) return std::nullopt;
  std::vector<PngChunk> chunks;
  std::uint64_t at = kPngSignatureSize;
  while (chunks.empty() || chunks.back().type != "IEND") {
    // Twelve bytes are the length, type and CRC of a chunk without data. `at` never passes the
    // end, as the previous chunk was tested whole, so the subtraction cannot wrap.
    if (bytes.size() - at < 12) return std::nullopt;
    const unsigned char* field = bytes.data() + at;
    const std::uint32_t length = LoadBe32(field);
    if (length > kLongestData || !IsChunkType(field + 4)) return std::nullopt;
    const PngChunk chunk{at, length, std::string_view(reinterpret_cast<const char*>(field + 4), 4)};
    // The four extra bytes are the CRC, which is read just past the data below.
    if (bytes.size() - chunk.DataOffset() < std::uint64_t{length} + 4) return std::nullopt;
    // Within the bytes, so the offset fits size_t.
    const std::span<const unsigned char> data =
        bytes.subspan(static_cast<std::size_t>(chunk.DataOffset()), length);
    if (PngChunkCrc(chunk.type, {&data, 1}) != LoadBe32(data.data() + length)) {
      return std::nullopt;
    }
    if (chunks.empty() && chunk.type != "IHDR") return std::nullopt;
    chunks.push_back(chunk);
    at = chunk.End();
  }
  return chunks;
}

std::optional<PngChunk> ChunkHolding(std::span<const PngChunk> chunks, std::uint64_t offset,
                                     std::uint64_t length) {
  for (const PngChunk& chunk : chunks) {
    // The comparisons go in this order so that no unsigned subtraction wraps. For a chunk at 33
    // with 100 bytes, data run from 41 to 141: offset 121 with length 20 fits, length 21 does not.
    if (chunk.DataOffset() <= offset && offset - chunk.DataOffset() <= chunk.length &&
        length <= chunk.CrcOffset() - offset) {
      return chunk;
    }
  }
  return std::nullopt;
}

std::uint32_t PngChunkCrc(std::string_view type,
                          std::span<const std::span<const unsigned char>> dataPieces) {
  std::uint32_t crc =
      ExtendCrc32(0, {reinterpret_cast<const unsigned char*>(type.data()), type.size()});
  for (const std::span<const unsigned char> piece : dataPieces) crc = ExtendCrc32(crc, piece);
  return crc;
}

}  // namespace vellox
