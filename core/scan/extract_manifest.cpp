#include "core/scan/extract_manifest.h"

#include "core/formats/hex_offset.h"
#include "core/formats/json_text.h"

namespace vellox {
namespace {

std::string HexString(std::uint64_t offset) { return '"' + FormatHexOffset(offset) + '"'; }

std::string Sha256String(const Sha256Digest& digest) { return '"' + FormatSha256(digest) + '"'; }

std::string StreamLine(const ManifestStream& stream) {
  return "{\"offset\":" + HexString(stream.offset) + ",\"format\":\"" +
         StreamFormatName(stream.format) + "\",\"slot\":{\"begin\":" + HexString(stream.offset) +
         ",\"end\":" + HexString(stream.slotEnd) +
         "},\"name\":" + (stream.name ? JsonString(*stream.name) : "null") +
         ",\"file\":" + JsonString(stream.file) + ",\"size\":" + std::to_string(stream.size) +
         ",\"sha256\":" + Sha256String(stream.sha256) +
         ",\"partial\":" + (stream.partial ? "true" : "false") + "}";
}

}  // namespace

std::string ManifestJson(const ManifestInput& input, std::span<const ManifestStream> streams) {
  std::string text = "{\"version\":" + std::to_string(kManifestVersion) +
                     ",\n\"input\":{\"name\":" + JsonString(input.name) +
                     ",\"size\":" + std::to_string(input.size) +
                     ",\"sha256\":" + Sha256String(input.sha256) + "},\n\"streams\":[";
  const char* separator = "\n";
  for (const ManifestStream& stream : streams) {
    text += separator + StreamLine(stream);
    separator = ",\n";
  }
  return text + "\n]}\n";
}

}  // namespace vellox
