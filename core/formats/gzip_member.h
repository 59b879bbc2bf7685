// A gzip member's framing (RFC 1952): its signature, its header with the optional fields,
// and the trailer after its deflate data. Offsets are those of the bytes given, so that a
// scan can parse a member where it lies in the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/formats/little_endian.h"

namespace vellox {

// ID1, ID2, CM 8 (deflate), and a FLG without the reserved bits.
inline bool IsGzipSignature(const unsigned char* at, std::uint64_t left) {
  return left >= 4 && at[0] == 0x1F && at[1] == 0x8B && at[2] == 8 && (at[3] & 0xE0) == 0;
}

struct GzipHeader {
  std::uint64_t offset;      // of ID1
  std::uint64_t dataOffset;  // where the deflate data start, after the header
  // FNAME without its zero, when FLG has it.
  std::optional<std::string_view> name;
  bool operator==(const GzipHeader&) const = default;
};

struct GzipTrailer {
  std::uint64_t offset;  // just past the deflate data
  std::uint64_t end;     // just past ISIZE
  std::uint32_t crc;     // CRC-32 of the data
  std::uint32_t isize;   // the data's length modulo 2^32
  bool operator==(const GzipTrailer&) const = default;
};

// The first zero byte from a position on, for a header's FNAME and FCOMMENT. The names of
// neighbouring headers run to the same zero, so the last stretch searched is remembered:
// [searchedFrom_, zero_) holds no zero, and zero_ is one or the end of the bytes.
class ZeroFinder {
 public:
  explicit ZeroFinder(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::uint64_t From(std::uint64_t from) {
    if (searchedFrom_ <= from && from <= zero_) return zero_;
    if (from < searchedFrom_ && searchedFrom_ <= zero_) {
      const std::uint64_t before = Search(from, searchedFrom_);
      if (before != searchedFrom_) return before;
      searchedFrom_ = from;
      return zero_;
    }
    searchedFrom_ = from;
    zero_ = Search(from, bytes_.size());
    return zero_;
  }

 private:
  std::uint64_t Search(std::uint64_t from, std::uint64_t to) const;

  std::span<const unsigned char> bytes_;
  std::uint64_t searchedFrom_ = 1;
  std::uint64_t zero_ = 0;
};

// True when the CRC16 at `crcOffset` of `bytes` is that of the header from `offset` up to it.
bool GzipHeaderCrcMatches(std::span<const unsigned char> bytes, std::uint64_t offset,
                          std::uint64_t crcOffset);

// The header of the member that starts at `offset` of `bytes`: FEXTRA, FNAME, FCOMMENT
// and FHCRC read as FLG says. None without the signature, when the bytes end inside the
// header, or when its CRC16 is wrong. `zeros` searches the same `bytes`. Inline, as the
// scanner parses every header it finds.
inline std::optional<GzipHeader> ParseGzipHeader(std::span<const unsigned char> bytes,
                                                 std::uint64_t offset, ZeroFinder& zeros) {
  constexpr unsigned kHeaderCrc = 1u << 1, kExtra = 1u << 2, kName = 1u << 3, kComment = 1u << 4;
  const unsigned char* data = bytes.data();
  const std::uint64_t length = bytes.size();
  if (!IsGzipSignature(data + offset, length - offset) || length - offset < 10) {
    return std::nullopt;
  }
  const unsigned flags = data[offset + 3];
  std::uint64_t at = offset + 10;
  if ((flags & kExtra) != 0) {
    if (length - at < 2) return std::nullopt;
    at += 2 + LoadLe16(data + at);
    if (at > length) return std::nullopt;
  }
  std::optional<std::string_view> name;
  if ((flags & kName) != 0) {
    const std::uint64_t zero = zeros.From(at);
    if (zero == length) return std::nullopt;
    name = std::string_view(reinterpret_cast<const char*>(data + at),
                            static_cast<std::size_t>(zero - at));
    at = zero + 1;
  }
  if ((flags & kComment) != 0) {
    const std::uint64_t zero = zeros.From(at);
    if (zero == length) return std::nullopt;
    at = zero + 1;
  }
  if ((flags & kHeaderCrc) != 0) {
    if (length - at < 2 || !GzipHeaderCrcMatches(bytes, offset, at)) return std::nullopt;
    at += 2;
  }
  return GzipHeader{offset, at, name};
}

// The same with a search of its own.
std::optional<GzipHeader> ParseGzipHeader(std::span<const unsigned char> bytes,
                                          std::uint64_t offset);

// The trailer after deflate data that end at `dataEnd`; none when the bytes end first.
inline std::optional<GzipTrailer> ReadGzipTrailer(std::span<const unsigned char> bytes,
                                                  std::uint64_t dataEnd) {
  constexpr std::uint64_t kTrailerSize = 8;
  if (bytes.size() - dataEnd < kTrailerSize) return std::nullopt;
  const unsigned char* trailer = bytes.data() + dataEnd;
  return GzipTrailer{dataEnd, dataEnd + kTrailerSize, LoadLe32(trailer), LoadLe32(trailer + 4)};
}

}  // namespace vellox
