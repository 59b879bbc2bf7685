/*
 * Reads the records that describe a zip entry: its local header, the descriptor after its data,
 * its zip64 sizes and its central directory record. The local header's parse supplies the offsets
 * between which the zip64 extra field is sought. FindZipCentralRecord starts from the other end of
 * the file: it locates the end record, takes the directory's offset and entry count from it, and
 * walks the records until one points at the wanted local header. Lengths read from the bytes are
 * tested against the span before they are followed.
 */
#include "core/formats/zip_entry.h"

#include "core/formats/little_endian.h"

namespace vellox {

std::optional<ZipLocalHeader> ParseZipLocalHeader(std::span<const unsigned char> bytes,
                                                  std::uint64_t offset) {
  constexpr std::uint64_t kFixedPart = 30;
  // `offset` must not lie past the end of the bytes, or the subtraction below would wrap.
  const unsigned char* header = bytes.data() + offset;
  const std::uint64_t left = bytes.size() - offset;
  if (!IsZipSignature(header, left) || left < kFixedPart) return std::nullopt;
  const std::uint32_t nameLength = LoadLe16(header + 26);
  // The name and then the extra field follow the fixed part. At offset 100 with an 8-byte name and
  // 20 bytes of extra fields, the data start at 158.
  const std::uint64_t dataOffset = offset + kFixedPart + nameLength + LoadLe16(header + 28);
  if (dataOffset > bytes.size()) return std::nullopt;
  return ZipLocalHeader{
      offset,
      dataOffset,
      std::string_view(reinterpret_cast<const char*>(header + kFixedPart), nameLength),
      LoadLe16(header + 6),
      LoadLe16(header + 8),
      LoadLe32(header + 14),
      LoadLe32(header + 18),
      LoadLe32(header + 22)};
}

namespace {

// A 32-bit field with this value says that the real one is in the zip64 field.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// A zip64 descriptor or size: the data descriptor after `dataEnd`, with sizes of `width`.
std::optional<ZipDataDescriptor> ReadDescriptor(std::span<const unsigned char> bytes,
                                                std::uint64_t dataEnd, std::uint64_t width) {
  constexpr std::uint32_t kSignature = 0x08074B50;  // "PK\7\8"
  // A CRC-32 and two sizes: 12 bytes with 4-byte sizes, 20 with 8-byte ones.
  const std::uint64_t fields = 4 + 2 * width;
  const unsigned char* data = bytes.data();
  const std::uint64_t length = bytes.size();
  std::uint64_t at = dataEnd;
  // The signature is optional; without it the fields start right at `dataEnd`, which must not lie
  // past the end of the bytes.
  const bool hasSignature = length - at >= 4 && LoadLe32(data + at) == kSignature;
  if (hasSignature) at += 4;
  if (length - at < fields) return std::nullopt;
  const auto load = [&](std::uint64_t from) {
    return width == 8 ? LoadLe64(data + from) : std::uint64_t{LoadLe32(data + from)};
  };
  return ZipDataDescriptor{dataEnd,      at + fields,         hasSignature, LoadLe32(data + at),
                           load(at + 4), load(at + 4 + width)};
}

// The zip64 field among the extra fields from `from` to `to`; none when they run out first.
std::optional<Zip64Values> FindZip64Values(std::span<const unsigned char> bytes, std::uint64_t from,
                                           std::uint64_t to) {
  constexpr std::uint32_t kZip64Tag = 0x0001;
  for (std::uint64_t at = from; to - at >= 4;) {
    const std::uint32_t tag = LoadLe16(bytes.data() + at);
    const std::uint32_t length = LoadLe16(bytes.data() + at + 2);
    // This keeps `at` from passing `to`, on which the unsigned subtraction in the loop condition
    // depends.
    if (to - at - 4 < length) return std::nullopt;
    if (tag == kZip64Tag) return Zip64Values{at + 4, length};
    at += 4 + length;
  }
  return std::nullopt;
}

struct EndOfDirectory {
  std::uint64_t directoryOffset;
  std::uint64_t entries;
};

// The end of central directory record, searched from the end over its longest comment; its
// zip64 form where the locator before it points to one.
std::optional<EndOfDirectory> FindEndOfDirectory(std::span<const unsigned char> bytes) {
  constexpr std::uint64_t kEndSize = 22, kLongestComment = 0xFFFF, kLocatorSize = 20;
  const unsigned char* data = bytes.data();
  const std::uint64_t length = bytes.size();
  if (length < kEndSize) return std::nullopt;
  // Short files are searched from their first byte; the test comes first so that the subtraction
  // cannot go below zero.
  const std::uint64_t lowest =
      length - kEndSize > kLongestComment ? length - kEndSize - kLongestComment : 0;
  // Starts one too high because the condition decrements before the body runs. For 1000 bytes the
  // first position tried is 978 and the last is 0.
  for (std::uint64_t at = length - kEndSize + 1; at-- > lowest;) {
    if (LoadLe32(data + at) != 0x06054B50) continue;
    EndOfDirectory end{LoadLe32(data + at + 16), LoadLe16(data + at + 10)};
    if (at >= kLocatorSize && LoadLe32(data + at - kLocatorSize) == 0x07064B50) {
      const std::uint64_t zip64End = LoadLe64(data + at - kLocatorSize + 8);
      // The locator can hold any 64-bit offset, so it is compared with the length before
      // subtracting. If no zip64 record is found there, the 32-bit values stand.
      if (zip64End <= length && length - zip64End >= 56 &&
          LoadLe32(data + zip64End) == 0x06064B50) {
        end = {LoadLe64(data + zip64End + 48), LoadLe64(data + zip64End + 32)};
      }
    }
    return end;
  }
  return std::nullopt;
}

}  // namespace

// A descriptor does not state how wide its sizes are, so the caller chooses between this and
// ReadZipDataDescriptor.
std::optional<ZipDataDescriptor> ReadZip64DataDescriptor(std::span<const unsigned char> bytes,
                                                         std::uint64_t dataEnd) {
  return ReadDescriptor(bytes, dataEnd, 8);
}

std::optional<Zip64Values> FindLocalZip64Values(std::span<const unsigned char> bytes,
                                                const ZipLocalHeader& entry) {
  // The extra fields lie between the name and the data, after the 30 fixed bytes.
  const std::uint64_t extraOffset = entry.offset + 30 + entry.name.size();
  return FindZip64Values(bytes, extraOffset, entry.dataOffset);
}

std::optional<ZipSizes> ReadZipEntrySizes(std::span<const unsigned char> bytes,
                                          const ZipLocalHeader& entry) {
  ZipSizes sizes{entry.compressedSize, entry.uncompressedSize};
  if (!entry.SizesInZip64()) return sizes;
  const std::optional<Zip64Values> values = FindLocalZip64Values(bytes, entry);
  if (!values) return std::nullopt;
  std::uint64_t at = values->offset;
  const std::uint64_t end = values->offset + values->length;
  // The zip64 field stores the uncompressed size first and holds just the sizes marked as all
  // ones. If only the compressed size is marked, it is therefore the first value, and `at` must
  // not advance for the other.
  for (std::uint64_t* size : {&sizes.uncompressed, &sizes.compressed}) {
    if (*size != kAllOnes) continue;
    if (end - at < 8) return std::nullopt;
    *size = LoadLe64(bytes.data() + at);
    at += 8;
  }
  return sizes;
}

std::optional<ZipCentralRecord> FindZipCentralRecord(std::span<const unsigned char> bytes,
                                                     std::uint64_t localOffset) {
  constexpr std::uint64_t kFixedPart = 46;
  const std::optional<EndOfDirectory> end = FindEndOfDirectory(bytes);
  if (!end) return std::nullopt;
  const unsigned char* data = bytes.data();
  const std::uint64_t length = bytes.size();
  std::uint64_t at = end->directoryOffset;
  for (std::uint64_t entry = 0; entry < end->entries; ++entry) {
    // The starting offset comes from the file and may be anything, so it is tested before the
    // subtraction. A record that is cut off or lacks its signature ends the search, as the next
    // one could not be located.
    if (at > length || length - at < kFixedPart || LoadLe32(data + at) != 0x02014B50)
      return std::nullopt;
    const unsigned char* record = data + at;
    const std::uint64_t extraOffset = at + kFixedPart + LoadLe16(record + 28);
    const std::uint64_t extraEnd = extraOffset + LoadLe16(record + 30);
    const std::uint64_t next = extraEnd + LoadLe16(record + 32);
    // Tested before the zip64 search, which reads the extra fields without checking them against
    // the end of the bytes.
    if (next > length) return std::nullopt;
    const ZipCentralRecord found{at, LoadLe32(record + 16), LoadLe32(record + 20),
                                 LoadLe32(record + 24),
                                 FindZip64Values(bytes, extraOffset, extraEnd)};
    std::uint64_t headerOffset = LoadLe32(record + 42);
    if (headerOffset == kAllOnes && found.zip64) {
      // After the sizes that the record leaves to the zip64 field.
      const std::uint64_t skipped = 8 * ((found.uncompressedSize == kAllOnes ? 1u : 0u) +
                                         (found.compressedSize == kAllOnes ? 1u : 0u));
      // With both sizes in the field, the offset is its third value, 16 bytes in, and the field
      // needs 24 bytes. A shorter field leaves headerOffset at all ones.
      if (found.zip64->length >= skipped + 8)
        headerOffset = LoadLe64(data + found.zip64->offset + skipped);
    }
    if (headerOffset == localOffset) return found;
    at = next;
  }
  return std::nullopt;
}

std::optional<ZipDataDescriptor> ReadZipDataDescriptor(std::span<const unsigned char> bytes,
                                                       std::uint64_t dataEnd) {
  return ReadDescriptor(bytes, dataEnd, 4);
}

}  // namespace vellox
