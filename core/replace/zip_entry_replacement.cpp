/*
 * Finds the bytes of a zip entry that a new deflate stream may take over, and the fields elsewhere
 * in the archive that must then be rewritten. The entry's data are inflated only to learn where
 * they end; that end, not the header's compressed size, sets the slot's length and where the
 * descriptor is looked for. Three helpers then append offsets and kinds to one field list, and the
 * first refusal stops the rest. Nothing is written here.
 */
#include "core/replace/zip_entry_replacement.h"

#include <zlib.h>

#include <optional>

#include "core/formats/little_endian.h"
#include "core/formats/zip_entry.h"

namespace vellox {
namespace {

// In a 32-bit size field this value means that the real size is in the zip64 extra field.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// Bits 1 and 2 of a deflated entry's flags name the compressor's choice: 1 maximum, 2 and
// 3 fast.
unsigned LevelHintOf(const ZipLocalHeader& entry) {
  // Flags of 0x0002 give option 1 and hint 3, 0x0004 gives option 2 and hint 0, and clear bits
  // give hint 2, zlib's default level.
  const unsigned option = (entry.flags >> 1) & 3u;
  if (option == 1) return 3;
  if (option >= 2) return 0;
  return 2;
}

// The local header's CRC-32 and uncompressed size. With a data descriptor a writer may
// leave them zero, and then they stay so.
std::optional<Refusal> AddLocalFields(std::span<const unsigned char> bytes,
                                      const ZipLocalHeader& entry,
                                      std::vector<ContainerField>& fields) {
  const bool zeroAllowed = entry.HasDescriptor();
  // Without a descriptor a zero CRC is a real value, so it is rewritten like any other.
  if (!zeroAllowed || entry.crc != 0) fields.push_back({entry.offset + 14, FieldKind::Crc32});
  if (entry.uncompressedSize != kAllOnes) {
    if (!zeroAllowed || entry.uncompressedSize != 0)
      fields.push_back({entry.offset + 22, FieldKind::Size32});
    return std::nullopt;
  }
  // The uncompressed size is the zip64 field's first value.
  const std::optional<Zip64Values> zip64 = FindLocalZip64Values(bytes, entry);
  // The length check also keeps the 8-byte load below inside the field.
  if (!zip64 || zip64->length < 8) return Refusal::ZipZip64Missing;
  if (!zeroAllowed || LoadLe64(bytes.data() + zip64->offset) != 0)
    fields.push_back({zip64->offset, FieldKind::Size64});
  return std::nullopt;
}

// The data descriptor after the data: CRC-32, compressed size, uncompressed size.
std::optional<Refusal> AddDescriptorFields(std::span<const unsigned char> bytes,
                                           const ZipLocalHeader& entry, std::uint64_t dataEnd,
                                           std::vector<ContainerField>& fields) {
  // The presence of the local zip64 field decides whether the descriptor's sizes take 8 bytes or
  // 4.
  const bool zip64 = FindLocalZip64Values(bytes, entry).has_value();
  const std::optional<ZipDataDescriptor> descriptor =
      zip64 ? ReadZip64DataDescriptor(bytes, dataEnd) : ReadZipDataDescriptor(bytes, dataEnd);
  if (!descriptor) return Refusal::ZipDescriptorCutShort;
  // The signature is optional. With data ending at 1000 and a signature, the CRC is at 1004 and
  // the uncompressed size at 1012, or at 1016 for zip64.
  const std::uint64_t crcOffset = dataEnd + (descriptor->hasSignature ? 4 : 0);
  fields.push_back({crcOffset, FieldKind::Crc32});
  if (zip64) {
    fields.push_back({crcOffset + 12, FieldKind::Size64});
  } else {
    fields.push_back({crcOffset + 8, FieldKind::Size32});
  }
  return std::nullopt;
}

std::optional<Refusal> AddCentralFields(std::span<const unsigned char> bytes,
                                        const ZipLocalHeader& entry,
                                        std::vector<ContainerField>& fields) {
  const std::optional<ZipCentralRecord> record = FindZipCentralRecord(bytes, entry.offset);
  if (!record) return Refusal::ZipNotInDirectory;
  // Unlike the local fields, these are rewritten even when they hold zero.
  fields.push_back({record->offset + 16, FieldKind::Crc32});
  if (record->uncompressedSize != kAllOnes) {
    fields.push_back({record->offset + 24, FieldKind::Size32});
    return std::nullopt;
  }
  if (!record->zip64 || record->zip64->length < 8) return Refusal::ZipZip64Missing;
  fields.push_back({record->zip64->offset, FieldKind::Size64});
  return std::nullopt;
}

}  // namespace

SlotSearch FindZipEntrySlot(std::span<const unsigned char> bytes, std::uint32_t offset) {
  const std::optional<ZipLocalHeader> entry = ParseZipLocalHeader(bytes, offset);
  if (!entry) return {.refusal = Refusal::ZipHeaderCutShort};
  if (entry->method == 0) return {.refusal = Refusal::ZipStored};
  if (!entry->Deflated()) return {.refusal = Refusal::ZipNotDeflated};
  // Checked before inflating, as encrypted bytes are no readable deflate stream.
  if (entry->Encrypted()) return {.refusal = Refusal::ZipEncrypted};
  const auto dataOffset = static_cast<std::uint32_t>(entry->dataOffset);
  // The span runs to the end of the file, so Z_BUF_ERROR means the file ended before the stream
  // did.
  const InflationEnd end = InflateRawDeflate(bytes.subspan(dataOffset),
                                             [](std::span<const unsigned char>) { return true; });
  if (end.status == Z_BUF_ERROR) return {.refusal = Refusal::ZipDataCutShort};
  if (end.status != Z_STREAM_END) return {.inflation = end};
  ContainerSlot slot{dataOffset, static_cast<std::uint32_t>(end.consumed), true,
                     LevelHintOf(*entry)};
  std::optional<Refusal> refusal = AddLocalFields(bytes, *entry, slot.fields);
  if (!refusal && entry->HasDescriptor())
    refusal = AddDescriptorFields(bytes, *entry, dataOffset + end.consumed, slot.fields);
  if (!refusal) refusal = AddCentralFields(bytes, *entry, slot.fields);
  if (refusal) return {.refusal = refusal};
  return {.slot = std::move(slot)};
}

}  // namespace vellox
