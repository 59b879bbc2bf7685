// A zip entry's framing as its local file header gives it: the signature, the header's
// fields, its zip64 sizes, and the data descriptor that follows the data when general
// purpose bit 3 is set; and the entry's central directory record, for those who write it.
// Offsets are those of the bytes given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vellox {

// "PK\3\4", a zip local file header.
inline bool IsZipSignature(const unsigned char* at, std::uint64_t left) {
  return left >= 4 && at[0] == 'P' && at[1] == 'K' && at[2] == 3 && at[3] == 4;
}

struct ZipLocalHeader {
  std::uint64_t offset;      // of the signature
  std::uint64_t dataOffset;  // after the file name and the extra field
  std::string_view name;     // the file name's bytes, in whatever encoding
  std::uint32_t flags;       // general purpose bit flags
  std::uint32_t method;      // 8: deflate
  std::uint32_t crc;
  std::uint32_t compressedSize;
  std::uint32_t uncompressedSize;

  bool Deflated() const { return method == 8; }
  bool Encrypted() const { return (flags & 1u) != 0; }
  // The CRC-32 and sizes are in a data descriptor after the data, not here.
  bool HasDescriptor() const { return (flags & (1u << 3)) != 0; }
  // A size of FFFFFFFF leaves the sizes to a zip64 extra field.
  bool SizesInZip64() const {
    return compressedSize == 0xFFFFFFFF || uncompressedSize == 0xFFFFFFFF;
  }
  bool operator==(const ZipLocalHeader&) const = default;
};

struct ZipDataDescriptor {
  std::uint64_t offset;  // just past the data
  std::uint64_t end;
  bool hasSignature;  // it starts "PK\7\8"
  std::uint32_t crc;
  std::uint64_t compressedSize;
  std::uint64_t uncompressedSize;
  bool operator==(const ZipDataDescriptor&) const = default;
};

// The values of a zip64 extended information field (tag 0001): where they start, and how
// many bytes they take. They are 8-byte values, in this order, for each 32-bit field of the
// header that holds FFFFFFFF: the uncompressed size, the compressed size, the local
// header's offset (central records only).
struct Zip64Values {
  std::uint64_t offset;
  std::uint32_t length;
  bool operator==(const Zip64Values&) const = default;
};

struct ZipSizes {
  std::uint64_t compressed;
  std::uint64_t uncompressed;
  bool operator==(const ZipSizes&) const = default;
};

// A central directory record's fields that tell its entry.
struct ZipCentralRecord {
  std::uint64_t offset;  // of its signature "PK\1\2"
  std::uint32_t crc;
  std::uint32_t compressedSize;
  std::uint32_t uncompressedSize;
  std::optional<Zip64Values> zip64;
};

// The local file header that starts at `offset` of `bytes`; none without the signature or
// when the bytes end inside the header, its file name or its extra field.
std::optional<ZipLocalHeader> ParseZipLocalHeader(std::span<const unsigned char> bytes,
                                                  std::uint64_t offset);

// The data descriptor after data that end at `dataEnd`, with 4-byte sizes: four bytes
// "PK\7\8" there are taken as its signature. None when the bytes end first.
std::optional<ZipDataDescriptor> ReadZipDataDescriptor(std::span<const unsigned char> bytes,
                                                       std::uint64_t dataEnd);

// The same with the 8-byte sizes of a zip64 entry.
std::optional<ZipDataDescriptor> ReadZip64DataDescriptor(std::span<const unsigned char> bytes,
                                                         std::uint64_t dataEnd);

// The zip64 field of the local header `entry` read from `bytes`, when its extra field has one.
std::optional<Zip64Values> FindLocalZip64Values(std::span<const unsigned char> bytes,
                                                const ZipLocalHeader& entry);

// The entry's sizes: the header's own, or from its zip64 field where they hold FFFFFFFF.
// None when a size holds FFFFFFFF and the zip64 field lacks it.
std::optional<ZipSizes> ReadZipEntrySizes(std::span<const unsigned char> bytes,
                                          const ZipLocalHeader& entry);

// The central directory record of the entry whose local header is at `localOffset`, found
// through the end of central directory record (and its zip64 form, when it has one). None
// when there is no such record, or the records cannot be walked to it.
std::optional<ZipCentralRecord> FindZipCentralRecord(std::span<const unsigned char> bytes,
                                                     std::uint64_t localOffset);

}  // namespace vellox
