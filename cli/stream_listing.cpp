/*
 * Turns one found stream into a finished line of text, which the caller prints as it stands.
 * ListingLine picks one of two builders, and both take the wording of any damage from DamageText.
 * Nothing is kept between calls, so a line depends on its arguments alone. The builders differ in
 * what they do with a field that does not apply: the text line mostly leaves it out, the JSON line
 * mostly writes null.
 */
#include "cli/stream_listing.h"

#include <string_view>

#include "core/formats/hex_offset.h"
#include "core/formats/json_text.h"

namespace vellox::cli {
namespace {

// What went wrong in a damaged stream: zlib's own message as it stands, the others as the
// message table words them.
std::string DamageText(const FoundStream& stream, Language language) {
  switch (stream.damage) {
    case StreamDamage::ZlibMessage:
      return stream.zlibMessage;
    case StreamDamage::CutShort:
      return CatalogText(MessageId::StreamCutShort, language);
    case StreamDamage::CrcMismatch:
      return CatalogText(MessageId::CrcMismatch, language);
    case StreamDamage::IsizeMismatch:
      return CatalogText(MessageId::IsizeMismatch, language);
    case StreamDamage::SizesMismatch:
      return CatalogText(MessageId::SizesMismatch, language);
    case StreamDamage::UnknownZlibFailure:
      return CatalogText(MessageId::UnknownError, language);
    // Both builders test Damaged() before they ask for this text, so an intact stream's empty
    // result is not printed.
    case StreamDamage::None:
      break;
  }
  return {};
}

std::string TextLine(const FoundStream& stream, Language language, const char* recipe,
                     std::string_view file) {
  const bool zlib = stream.format == StreamFormat::Zlib;
  // Every later piece brings its own leading space, so optional fields can be left out without
  // leaving gaps.
  std::string line = (file.empty() ? std::string() : std::string(file) + ":") +
                     FormatHexOffset(stream.offset) + " format=" + StreamFormatName(stream.format) +
                     " compressed=" + std::to_string(stream.compressedLength) +
                     " decompressed=" + std::to_string(stream.decompressedLength);
  if (zlib) {
    line += " level=" + std::to_string(stream.levelHint) +
            " window=" + std::to_string(stream.windowSize);
  }
  if (stream.format == StreamFormat::Zip) line += " data=" + FormatHexOffset(stream.dataOffset);
  // Quoting keeps a name that contains spaces in one field.
  if (stream.name) line += " name=" + JsonString(*stream.name);
  // Null means that recipes were not asked for. The scan passes an empty recipe for gzip and zip,
  // so the format decides here: such a stream gets " recipe=none", not an empty value.
  if (recipe != nullptr && !stream.Damaged()) {
    line += std::string(" recipe=") + (zlib ? recipe : "none");
  }
  if (stream.Damaged()) {
    line += ' ';
    line += CatalogText(MessageId::ListedDamaged, language, {DamageText(stream, language)});
  }
  return line + '\n';
}

std::string JsonLine(const FoundStream& stream, const char* recipe, std::string_view file) {
  const bool zlib = stream.format == StreamFormat::Zlib;
  // The key carries its own trailing comma, so "offset" can follow directly whether or not there
  // is a file.
  const std::string fileKey = file.empty() ? "" : "\"file\":" + JsonString(file) + ",";
  // Offsets are quoted because hex digits such as 00007EDB are not a JSON number; lengths are
  // plain numbers. With a recipe asked for, a zlib stream without a match gives the string "none",
  // a gzip stream null.
  return "{" + fileKey + "\"offset\":\"" + FormatHexOffset(stream.offset) + "\",\"format\":\"" +
         StreamFormatName(stream.format) +
         "\",\"compressed\":" + std::to_string(stream.compressedLength) +
         ",\"decompressed\":" + std::to_string(stream.decompressedLength) +
         ",\"level\":" + (zlib ? std::to_string(stream.levelHint) : "null") +
         ",\"window\":" + (zlib ? std::to_string(stream.windowSize) : "null") + ",\"data\":\"" +
         FormatHexOffset(stream.dataOffset) +
         "\",\"name\":" + (stream.name ? JsonString(*stream.name) : "null") + ",\"damaged\":" +
         (stream.Damaged() ? JsonString(DamageText(stream, Language::English)) : "null") +
         (recipe == nullptr           ? ""
          : stream.Damaged() || !zlib ? ",\"recipe\":null"
                                      : ",\"recipe\":" + JsonString(recipe)) +
         "}\n";
}

}  // namespace

std::string ListingLine(const FoundStream& stream, ListingFormat format, Language language,
                        const char* recipe, std::string_view file) {
  return format == ListingFormat::JsonLines ? JsonLine(stream, recipe, file)
                                            : TextLine(stream, language, recipe, file);
}

}  // namespace vellox::cli
