/*
 * The parts of gzip header parsing kept out of line: the search behind ZeroFinder::From, the CRC16
 * test, and an overload that lends the parser a fresh ZeroFinder.
 */
#include "core/formats/gzip_member.h"

#include <cstring>

#include "core/formats/crc32.h"

namespace vellox {

// A result of `to` means no zero in the range; From compares against it to tell a miss from a hit.
std::uint64_t ZeroFinder::Search(std::uint64_t from, std::uint64_t to) const {
  const unsigned char* data = bytes_.data();
  const void* zero = std::memchr(data + from, 0, static_cast<std::size_t>(to - from));
  return zero == nullptr
             ? to
             : static_cast<std::uint64_t>(static_cast<const unsigned char*>(zero) - data);
}

bool GzipHeaderCrcMatches(std::span<const unsigned char> bytes, std::uint64_t offset,
                          std::uint64_t crcOffset) {
  const std::uint32_t crc =
      ExtendCrc32(0, bytes.subspan(static_cast<std::size_t>(offset),
                                   static_cast<std::size_t>(crcOffset - offset)));
  // The header keeps just the low half of its CRC-32.
  return (crc & 0xFFFF) == LoadLe16(bytes.data() + crcOffset);
}

std::optional<GzipHeader> ParseGzipHeader(std::span<const unsigned char> bytes,
                                          std::uint64_t offset) {
  ZeroFinder zeros(bytes);
  return ParseGzipHeader(bytes, offset, zeros);
}

}  // namespace vellox
