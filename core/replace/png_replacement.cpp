/*
 * Computes the CRC a PNG chunk needs once a stream replaces part of its data, without building the
 * new file: the old bytes on either side of the slot are checksummed together with the new stream.
 */
#include "core/replace/png_replacement.h"

#include <vector>

#include "core/formats/png_chunks.h"

namespace vellox {

std::optional<ChunkCrcRewrite> PngChunkCrcFor(std::span<const unsigned char> file,
                                              std::uint64_t slotOffset,
                                              std::span<const unsigned char> stream) {
  const std::optional<std::vector<PngChunk>> chunks = ReadPngChunks(file);
  if (!chunks) return std::nullopt;
  // The stream's size serves as the slot's length, so the stream must already fill the slot
  // exactly.
  const std::optional<PngChunk> chunk = ChunkHolding(*chunks, slotOffset, stream.size());
  if (!chunk) return std::nullopt;
  // All of these lie within the file, so they fit size_t.
  const auto dataBegin = static_cast<std::size_t>(chunk->DataOffset());
  const auto slotBegin = static_cast<std::size_t>(slotOffset);
  const std::size_t slotEnd = slotBegin + stream.size();
  const auto dataEnd = static_cast<std::size_t>(chunk->CrcOffset());
  // For data from 100 to 200 and 30 bytes at 120, the pieces hold 20, 30 and 50 bytes.
  const std::span<const unsigned char> pieces[] = {file.subspan(dataBegin, slotBegin - dataBegin),
                                                   stream,
                                                   file.subspan(slotEnd, dataEnd - slotEnd)};
  // PNG's CRC covers the chunk type as well as the data, and is stored high byte first.
  const std::uint32_t crc = PngChunkCrc(chunk->type, pieces);
  // Replace's inputs are below 4 GiB, so the offsets fit 32 bits.
  return ChunkCrcRewrite{
      static_cast<std::uint32_t>(chunk->offset),
      std::string(chunk->type),
      static_cast<std::uint32_t>(chunk->CrcOffset()),
      {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
       static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)}};
}

}  // namespace vellox
