#include "core/formats/zip_entry.h"

#include "core/formats/little_endian.h"

namespace vellox {

std::optional<ZipLocalHeader> ParseZipLocalHeader(std::span<const unsigned char> bytes,
                                                  std::uint64_t offset) {
  constexpr std::uint64_t kFixedPart = 30;
  const unsigned char* header = bytes.data() + offset;
  const std::uint64_t left = bytes.size() - offset;
  if (!IsZipSignature(header, left) || left < kFixedPart) return std::nullopt;
  const std::uint32_t nameLength = LoadLe16(header + 26);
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

std::optional<ZipDataDescriptor> ReadZipDataDescriptor(std::span<const unsigned char> bytes,
                                                       std::uint64_t dataEnd) {
  constexpr std::uint32_t kSignature = 0x08074B50;  // "PK\7\8"
  constexpr std::uint64_t kFields = 12;
  const unsigned char* data = bytes.data();
  const std::uint64_t length = bytes.size();
  std::uint64_t at = dataEnd;
  const bool hasSignature = length - at >= 4 && LoadLe32(data + at) == kSignature;
  if (hasSignature) at += 4;
  if (length - at < kFields) return std::nullopt;
  return ZipDataDescriptor{dataEnd,
                           at + kFields,
                           hasSignature,
                           LoadLe32(data + at),
                           LoadLe32(data + at + 4),
                           LoadLe32(data + at + 8)};
}

}  // namespace vellox
