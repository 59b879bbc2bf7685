// Where a stream may start: the positions that hold a zlib header the scanner tries, a
// gzip member's signature or a zip local file header's, found a stride of positions at a
// time. The formats' first bytes never agree, so each position has one format to ask.
#pragma once

#include <cstdint>

#include "core/formats/gzip_member.h"
#include "core/formats/zip_entry.h"

namespace vellox {

// True when zlib would refuse the first block of the deflate data at `deflate` before
// decoding a byte. About half of the candidates in random bytes end here, without a call
// to the judge.
inline bool FirstBlockCannotStart(const unsigned char* deflate, std::uint64_t length) {
  if (length < 1) return false;
  const unsigned blockHeader = deflate[0];
  switch ((blockHeader >> 1) & 3) {
    case 0:  // stored: LEN and its complement NLEN follow at the next byte boundary
      return length >= 5 &&
             ((deflate[1] ^ deflate[3]) != 0xFF || (deflate[2] ^ deflate[4]) != 0xFF);
    case 2:  // dynamic: at most 286 literal/length codes (HLIT) and 30 distance codes (HDIST)
      return (blockHeader >> 3) > 29 || (length >= 2 && (deflate[1] & 0x1F) > 29);
    case 3:  // reserved
      return true;
    default:
      return false;
  }
}

// The first position from `from` on, below `until`, where a header starts, or `until`.
// The header may reach past `until`, never past `length`. A piece stops looking at its
// own end, so a long run without candidates is read once, not once for each piece.
std::uint64_t NextHeader(const unsigned char* data, std::uint64_t from, std::uint64_t until,
                         std::uint64_t length);

// NextHeader, passing over the zlib headers that the scanner refuses for their first block
// (FirstBlockCannotStart).
std::uint64_t NextCandidate(const unsigned char* data, std::uint64_t from, std::uint64_t until,
                            std::uint64_t length);

}  // namespace vellox
