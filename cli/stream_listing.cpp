#include "cli/stream_listing.h"

#include <cstdio>
#include <string_view>

#include "convert/hex_offset.h"

namespace vellox::cli {
namespace {

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

bool IsZlib(const FoundStream& stream) { return stream.format == StreamFormat::Zlib; }

std::string TextLine(const FoundStream& stream, const char* recipe, std::string_view file) {
  std::string line = (file.empty() ? std::string() : std::string(file) + ":") +
                     FormatHexOffset(stream.offset) +
                     " compressed=" + std::to_string(stream.compressedLength) +
                     " decompressed=" + std::to_string(stream.decompressedLength);
  line += IsZlib(stream) ? " level=" + std::to_string(stream.levelHint) +
                               " window=" + std::to_string(stream.windowSize)
                         : std::string(" format=deflate");
  if (recipe != nullptr && stream.damage == nullptr && IsZlib(stream))
    line += std::string(" recipe=") + recipe;
  if (stream.damage != nullptr) line += std::string(" damaged: ") + stream.damage;
  return line + '\n';
}

std::string JsonLine(const FoundStream& stream, const char* recipe, std::string_view file) {
  const std::string fileKey = file.empty() ? "" : "\"file\":" + JsonString(file) + ",";
  return "{" + fileKey + "\"offset\":\"" + FormatHexOffset(stream.offset) +
         "\",\"compressed\":" + std::to_string(stream.compressedLength) +
         ",\"decompressed\":" + std::to_string(stream.decompressedLength) +
         ",\"level\":" + (IsZlib(stream) ? std::to_string(stream.levelHint) : "null") +
         ",\"window\":" + (IsZlib(stream) ? std::to_string(stream.windowSize) : "null") +
         ",\"damaged\":" + (stream.damage != nullptr ? JsonString(stream.damage) : "null") +
         (IsZlib(stream) ? "" : ",\"format\":\"deflate\"") +
         (recipe == nullptr                             ? ""
          : stream.damage != nullptr || !IsZlib(stream) ? ",\"recipe\":null"
                                                        : ",\"recipe\":" + JsonString(recipe)) +
         "}\n";
}

}  // namespace

std::string ListingLine(const FoundStream& stream, ListingFormat format, const char* recipe,
                        std::string_view file) {
  return format == ListingFormat::JsonLines ? JsonLine(stream, recipe, file)
                                            : TextLine(stream, recipe, file);
}

}  // namespace vellox::cli
