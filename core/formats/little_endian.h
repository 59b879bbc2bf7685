// Fields stored least significant byte first, as gzip and zip store theirs.
#pragma once

#include <cstdint>

namespace vellox {

inline std::uint32_t LoadLe16(const unsigned char* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
}

inline std::uint32_t LoadLe32(const unsigned char* at) {
  return LoadLe16(at) | LoadLe16(at + 2) << 16;
}

inline std::uint64_t LoadLe64(const unsigned char* at) {
  return std::uint64_t{LoadLe32(at)} | std::uint64_t{LoadLe32(at + 4)} << 32;
}

}  // namespace vellox
