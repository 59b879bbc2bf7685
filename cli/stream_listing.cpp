#include "cli/stream_listing.h"

#include <cstdio>
#include <string_view>

#include "core/formats/hex_offset.h"

namespace vellox::cli {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned lowest = 0;  // the smallest code point of that length: shorter forms are refused
  unsigned codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  return codePoint >= lowest && codePoint <= 0x10FFFF && !surrogate ? length : 0;
}

// Quoted as JSON quotes it. Bytes that are not UTF-8 (a gzip name is ISO 8859-1, a zip
// name may be in a DOS code page) are read as ISO 8859-1, so that the line stays UTF-8.
std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (const std::size_t length = Utf8SequenceLength(text.substr(at))) {
        quoted += text.substr(at, length);
        at += length;
        continue;
      }
    }
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x80) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
    ++at;
  }
  return quoted + '"';
}

const char* FormatName(StreamFormat format) {
  switch (format) {
    case StreamFormat::Gzip:
      return "gzip";
    case StreamFormat::Zip:
      return "zip";
    case StreamFormat::Deflate:
      return "deflate";
    case StreamFormat::Zlib:
      break;
  }
  return "zlib";
}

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
    case StreamDamage::None:
      break;
  }
  return {};
}

std::string TextLine(const FoundStream& stream, Language language, const char* recipe,
                     std::string_view file) {
  const bool zlib = stream.format == StreamFormat::Zlib;
  std::string line = (file.empty() ? std::string() : std::string(file) + ":") +
                     FormatHexOffset(stream.offset) + " format=" + FormatName(stream.format) +
                     " compressed=" + std::to_string(stream.compressedLength) +
                     " decompressed=" + std::to_string(stream.decompressedLength);
  if (zlib) {
    line += " level=" + std::to_string(stream.levelHint) +
            " window=" + std::to_string(stream.windowSize);
  }
  if (stream.format == StreamFormat::Zip) line += " data=" + FormatHexOffset(stream.dataOffset);
  if (stream.name) line += " name=" + JsonString(*stream.name);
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
  const std::string fileKey = file.empty() ? "" : "\"file\":" + JsonString(file) + ",";
  return "{" + fileKey + "\"offset\":\"" + FormatHexOffset(stream.offset) + "\",\"format\":\"" +
         FormatName(stream.format) +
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
