/*
 * Turns arbitrary bytes into a JSON string literal in one pass. JsonString copies a well-formed
 * multi-byte sequence whole and treats any other byte singly, as itself or as an escape.
 */
#include "core/formats/json_text.h"

#include <cstdio>

namespace vellox {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  // `text` must not be empty; the caller also passes no ASCII lead, which would give 0.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned lowest = 0;  // the smallest code point of that length: shorter forms are refused
  unsigned codePoint = 0;
  // C0 and C1 could start only overlong forms, so two-byte leads begin at C2.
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
  // E0 80 AF decodes to 0x2F, below 0x800, and so is refused as an overlong slash.
  return codePoint >= lowest && codePoint <= 0x10FFFF && !surrogate ? length : 0;
}

}  // namespace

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

}  // namespace vellox
