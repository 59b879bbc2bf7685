// The two bytes that open a zlib stream (RFC 1950), as every part that reads them tests
// them: the converter, the replacer, the scanner's finder and its judge.
#pragma once

namespace vellox {

// The RFC 1950 check bits: the first two bytes, big-endian, are a multiple of 31.
inline bool HasZlibCheckBits(unsigned first, unsigned second) {
  return (first * 256 + second) % 31 == 0;
}

// Method 8 with a window of at most 32 KiB: the first byte is 0x08, 0x18, ... 0x78.
inline bool IsDeflateMethodByte(unsigned first) { return (first & 0x8F) == 0x08; }

// A header a scan tries: deflate, no preset dictionary, and the check bits.
inline bool IsCandidateHeader(unsigned first, unsigned second) {
  constexpr unsigned kPresetDictionary = 0x20;
  return IsDeflateMethodByte(first) && (second & kPresetDictionary) == 0 &&
         HasZlibCheckBits(first, second);
}

}  // namespace vellox
