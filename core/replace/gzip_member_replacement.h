// A gzip member as replace sees it: its deflate data are the slot, its trailer's CRC-32
// and ISIZE the fields. The header, and with it its FHCRC, stays as it is.
#pragma once

#include <cstdint>
#include <span>

#include "core/replace/container_slot.h"

namespace vellox {

// The slot of the member whose header starts at `offset` of `bytes` (which hold the
// signature there).
SlotSearch FindGzipMemberSlot(std::span<const unsigned char> bytes, std::uint32_t offset);

}  // namespace vellox
