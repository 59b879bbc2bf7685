// The plain scanner that the real one must agree with: zlib inflates from every offset that
// holds a header (with ScanOptions::raw, from every offset, also as raw deflate), one
// candidate after another, each to its end. Its time grows with the
// square of the input's length on unlucky input, so it serves only small inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/scan/stream_scanner.h"

namespace vellox::reference {

// One line of a listing, as plain values.
struct Listed {
  std::uint64_t offset;
  std::uint64_t compressed;
  std::uint64_t decompressed;
  unsigned level;
  std::uint32_t window;
  StreamDamage damage;  // None for a complete stream
  StreamFormat format = StreamFormat::Zlib;
  std::uint64_t data = 0;
  std::optional<std::string> name = std::nullopt;
  std::string zlibMessage = {};  // with StreamDamage::ZlibMessage
  bool operator==(const Listed&) const = default;
};

Listed FromFound(const FoundStream& stream);
std::ostream& operator<<(std::ostream& out, const Listed& line);

// What ScanBlock listed, as plain values, and how the scan ended.
struct Scanned {
  std::vector<Listed> listing;
  ScanResult result;
};
Scanned ScanListing(const unsigned char* data, std::size_t length, const ScanOptions& options);

// The listing ScanBlock must give for the `length` bytes at `data` with `options`.
std::vector<Listed> Scan(const unsigned char* data, std::size_t length, const ScanOptions& options);

}  // namespace vellox::reference
