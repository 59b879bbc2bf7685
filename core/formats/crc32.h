// The CRC-32 that gzip, zip and PNG keep of their contents, by zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>

namespace vellox {

// The CRC-32 of what came before (`crc`, 0 for nothing) followed by `bytes`.
inline std::uint32_t ExtendCrc32(std::uint32_t crc, std::span<const unsigned char> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace vellox
