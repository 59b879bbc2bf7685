/*
 * Builds the manifest's JSON by hand, appending to one string. ManifestJson writes the version and
 * the input, then has AppendStream add each stream in the order given. Names go through
 * JsonString, which brings its own quotes, while digests and offsets get theirs here.
 */
#include "core/scan/extract_manifest.h"

#include "core/formats/hex_offset.h"
#include "core/formats/json_text.h"

namespace vellox {
namespace {

// Built by appending, which gcc 12's -Wrestrict does not misread as operator+ on a literal.
void AppendHex(std::string& text, std::uint64_t offset) {
  // Quoted, since JSON has no hexadecimal numbers; sizes are written as plain decimal ones.
  text += '"';
  text += FormatHexOffset(offset);
  text += '"';
}

void AppendSha256(std::string& text, const Sha256Digest& digest) {
  text += '"';
  text += FormatSha256(digest);
  text += '"';
}

void AppendStream(std::string& text, const ManifestStream& stream) {
  text += "{\"offset\":";
  AppendHex(text, stream.offset);
  text += ",\"format\":\"";
  text += StreamFormatName(stream.format);
  text += "\",\"slot\":{\"begin\":";
  AppendHex(text, stream.offset);
  text += ",\"end\":";
  AppendHex(text, stream.slotEnd);
  text += "},\"name\":";
  // A stream without a name gets a bare null, which readers can tell from an empty string.
  text += stream.name ? JsonString(*stream.name) : "null";
  text += ",\"file\":";
  text += JsonString(stream.file);
  text += ",\"size\":";
  text += std::to_string(stream.size);
  text += ",\"sha256\":";
  AppendSha256(text, stream.sha256);
  text += ",\"partial\":";
  text += stream.partial ? "true" : "false";
  text += '}';
}

}  // namespace

std::string ManifestJson(const ManifestInput& input, std::span<const ManifestStream> streams) {
  std::string text = "{\"version\":";
  text += std::to_string(kManifestVersion);
  text += ",\n\"input\":{\"name\":";
  text += JsonString(input.name);
  text += ",\"size\":";
  text += std::to_string(input.size);
  text += ",\"sha256\":";
  AppendSha256(text, input.sha256);
  text += "},\n\"streams\":[";
  // The comma goes before each stream but the first, so none trails the last, and no streams leave
  // an empty array.
  const char* separator = "\n";
  for (const ManifestStream& stream : streams) {
    text += separator;
    AppendStream(text, stream);
    separator = ",\n";
  }
  text += "\n]}\n";
  return text;
}

}  // namespace vellox
