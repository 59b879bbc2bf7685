// Where a container keeps the stream to replace, and the fields beside it that record the
// stream's contents (checksums and sizes), which a replacement makes true for the new ones.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/formats/zlib_inflation.h"
#include "core/run/outcome_messages.h"

namespace vellox {

enum class FieldKind {
  Crc32,   // the contents' CRC-32, little-endian
  Size32,  // the contents' length modulo 2^32, little-endian
  Size64,  // the contents' length, little-endian
};

struct ContainerField {
  std::uint64_t offset;
  FieldKind kind;
  bool operator==(const ContainerField&) const = default;
};

struct ContainerSlot {
  std::uint32_t streamOffset = 0;
  std::uint32_t streamLength = 0;
  // Deflate data without zlib's header and Adler-32 (a gzip member's, a zip entry's).
  bool raw = false;
  // Raw data: zlib's level hint (FLEVEL, 0 to 3) for the level the container names, so
  // that the settings that made the data are looked for among the likely ones.
  unsigned levelHint = 2;
  // Outside the slot, written for the new contents.
  std::vector<ContainerField> fields = {};
};

// A slot, or why there is none: the container's reason, else zlib's failure in the data.
struct SlotSearch {
  std::optional<ContainerSlot> slot = std::nullopt;
  std::optional<Refusal> refusal = std::nullopt;
  InflationEnd inflation{};
};

// The bytes `field` holds for contents of CRC-32 `crc` and length `size`.
std::vector<unsigned char> FieldBytes(FieldKind kind, std::uint32_t crc, std::uint64_t size);

// True when every field lies inside a file of `fileSize` bytes, outside the slot and apart
// from the others: a damaged archive may point its records anywhere.
bool FieldsLieApart(const ContainerSlot& slot, std::uint64_t fileSize);

}  // namespace vellox
