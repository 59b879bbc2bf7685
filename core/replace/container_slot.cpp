/*
 * Encodes the checksum and size fields that surround a replaced stream, and tests that they can be
 * written without touching the stream, each other or bytes past the file's end.
 */
#include "core/replace/container_slot.h"

#include <algorithm>

namespace vellox {

std::vector<unsigned char> FieldBytes(FieldKind kind, std::uint32_t crc, std::uint64_t size) {
  const std::uint64_t value = kind == FieldKind::Crc32 ? crc : size;
  const std::size_t width = kind == FieldKind::Size64 ? 8 : 4;
  std::vector<unsigned char> bytes(width);
  // Low byte first: a Size32 of 0x1234 becomes 34 12 00 00.
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return bytes;
}

bool FieldsLieApart(const ContainerSlot& slot, std::uint64_t fileSize) {
  struct Extent {
    std::uint64_t begin, end;
  };
  std::vector<Extent> extents{
      {slot.streamOffset, std::uint64_t{slot.streamOffset} + slot.streamLength}};
  for (const ContainerField& field : slot.fields) {
    const std::uint64_t width = field.kind == FieldKind::Size64 ? 8 : 4;
    // Subtracting only after the offset test avoids overflow in offset + width.
    if (field.offset > fileSize || fileSize - field.offset < width) return false;
    extents.push_back({field.offset, field.offset + width});
  }
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  // Once sorted by start, any overlap shows between neighbours; extents that merely touch pass.
  for (std::size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].begin < extents[i - 1].end) return false;
  }
  return true;
}

}  // namespace vellox
