// A zip entry as replace sees it: its deflate data are the slot; its CRC-32 and
// uncompressed size are written wherever the archive keeps them: the local header (or its
// zip64 field), the data descriptor, and the entry's central directory record (or its
// zip64 field). The compressed size stays, as the slot keeps its length.
#pragma once

#include <cstdint>
#include <span>

#include "core/replace/container_slot.h"

namespace vellox {

// The slot of the entry whose local header starts at `offset` of `bytes` (which hold the
// signature there).
SlotSearch FindZipEntrySlot(std::span<const unsigned char> bytes, std::uint32_t offset);

}  // namespace vellox
