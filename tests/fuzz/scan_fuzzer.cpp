// ScanBlock over arbitrary bytes, checked against the plain reference scanner, which
// inflates every candidate (zlib stream, gzip member, zip entry) with zlib to its end: the
// listings must be equal, line for line.
//
// Layout of a fuzz input:
//   byte 0   bit 0: --damaged; bit 1: --raw; bits 2 to 7: --raw-min / 8, 0 to 504 (small
//            enough for the chance streams of short inputs)
//   byte 1   --min-size, 0 to 255
//   then     the bytes scanned
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/scan/stream_scanner.h"
#include "models/reference_scanner.h"

namespace {

using vellox::reference::Listed;

class Recorder final : public vellox::FoundStreamVisitor {
 public:
  bool Visit(const vellox::FoundStream& stream, vellox::InputBlock) override {
    listing.push_back(vellox::reference::FromFound(stream));
    return true;
  }
  std::vector<Listed> listing;
};

void Print(const char* title, const std::vector<Listed>& listing) {
  std::cerr << title << ":\n";
  for (const Listed& line : listing) std::cerr << "  " << line << "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  vellox::ScanOptions options;
  options.damaged = (data[0] & 1) != 0;
  options.raw = (data[0] & 2) != 0;
  options.rawMinSize = std::uint64_t{data[0]} / 4 * 8;
  options.minSize = data[1];
  const unsigned char* bytes = data + 2;
  const std::size_t length = size - 2;

  Recorder recorder;
  const vellox::ScanResult result =
      vellox::ScanBlock({bytes, static_cast<std::uint32_t>(length)}, options, recorder);
  const std::vector<Listed> expected = vellox::reference::Scan(bytes, length, options);
  if (result.status != vellox::ScanStatus::Completed || recorder.listing != expected) {
    Print("scan", recorder.listing);
    Print("reference", expected);
    std::abort();
  }
  return 0;
}
