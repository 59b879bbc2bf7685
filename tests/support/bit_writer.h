// Deflate data written a field at a time, for inputs that no compressor writes.
#pragma once

#include <vector>

namespace vellox::testing {

// Deflate's bit order: fields from their lowest bit, Huffman codes from their highest.
class BitWriter {
 public:
  explicit BitWriter(std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  void Field(unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) Bit((value >> i) & 1);
  }
  void Code(unsigned code, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) Bit((code >> i) & 1);
  }
  void ToByte() {
    while (used_ != 0) Bit(0);
  }

 private:
  void Bit(unsigned bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<unsigned char>(bytes_.back() | bit << used_);
    used_ = (used_ + 1) % 8;
  }
  std::vector<unsigned char>& bytes_;
  unsigned used_ = 0;
};

}  // namespace vellox::testing
