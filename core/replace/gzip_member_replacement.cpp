/*
 * Locates a gzip member's deflate data by inflating them and discarding the output, since the
 * header tells where they start but only the inflater's consumed count tells where they end.
 */
#include "core/replace/gzip_member_replacement.h"

#include <zlib.h>

#include <optional>

#include "core/formats/gzip_member.h"

namespace vellox {
namespace {

// XFL names the compressor's choice: 2 its slowest, 4 its fastest.
unsigned LevelHintOf(unsigned char extraFlags) {
  // Hint 3 covers levels 7 to 9; any other XFL value gets 2, zlib's level 6.
  if (extraFlags == 2) return 3;
  if (extraFlags == 4) return 0;
  return 2;
}

}  // namespace

SlotSearch FindGzipMemberSlot(std::span<const unsigned char> bytes, std::uint32_t offset) {
  const std::optional<GzipHeader> header = ParseGzipHeader(bytes, offset);
  if (!header) return {.refusal = Refusal::GzipHeaderCutShort};
  const auto dataOffset = static_cast<std::uint32_t>(header->dataOffset);
  const InflationEnd end = InflateRawDeflate(bytes.subspan(dataOffset),
                                             [](std::span<const unsigned char>) { return true; });
  // The callback never stops the inflation, so Z_BUF_ERROR here means the input ran out before the
  // final block.
  if (end.status == Z_BUF_ERROR) return {.refusal = Refusal::GzipDataCutShort};
  if (end.status != Z_STREAM_END) return {.inflation = end};
  const std::uint64_t dataEnd = dataOffset + end.consumed;
  if (!ReadGzipTrailer(bytes, dataEnd)) return {.refusal = Refusal::GzipTrailerCutShort};
  // Data at 10 that consume 100 bytes put the CRC-32 at 110 and ISIZE at 114.
  ContainerSlot slot{dataOffset,
                     static_cast<std::uint32_t>(end.consumed),
                     true,
                     LevelHintOf(bytes[offset + 8]),
                     {{dataEnd, FieldKind::Crc32}, {dataEnd + 4, FieldKind::Size32}}};
  return {.slot = std::move(slot)};
}

}  // namespace vellox
