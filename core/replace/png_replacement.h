// A zlib stream that lies inside one chunk of a PNG image: its chunk's CRC covers the
// stream, so the CRC is written anew for the new stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vellox {

struct ChunkCrcRewrite {
  std::uint32_t chunkOffset = 0;  // of the chunk's length field
  std::string type;
  std::uint32_t crcOffset = 0;
  std::array<unsigned char, 4> crc{};  // the new CRC as the chunk stores it
};

// The CRC that the chunk holding [slotOffset, slotOffset + stream's length) needs once
// `stream` is there, when `file` is a well-formed PNG image (ReadPngChunks) and one
// chunk's data hold the whole slot; none otherwise.
std::optional<ChunkCrcRewrite> PngChunkCrcFor(std::span<const unsigned char> file,
                                              std::uint64_t slotOffset,
                                              std::span<const unsigned char> stream);

}  // namespace vellox
