// Deflate data written a field at a time, for inputs that no compressor writes.
#pragma once

#include <iterator>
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
  // Whole bytes, from the next byte boundary.
  void Append(const std::vector<unsigned char>& bytes) {
    ToByte();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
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

// A literal and a copy as the fixed codes write them, with their extra bits.
inline void FixedLiteral(BitWriter& bits, unsigned char literal) {
  if (literal < 144) {
    bits.Code(0x30 + literal, 8);
  } else {
    bits.Code(0x190 + literal - 144u, 9);
  }
}
inline void FixedCopy(BitWriter& bits, unsigned length, unsigned distance) {
  static constexpr unsigned kLengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr unsigned kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr unsigned kDistanceBase[] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  unsigned code = std::size(kLengthBase) - 1;
  while (kLengthBase[code] > length) --code;
  const unsigned symbol = 257 + code;
  if (symbol < 280) {
    bits.Code(symbol - 256, 7);
  } else {
    bits.Code(0xC0 + symbol - 280, 8);
  }
  bits.Field(length - kLengthBase[code], kLengthExtra[code]);
  code = std::size(kDistanceBase) - 1;
  while (kDistanceBase[code] > distance) --code;
  bits.Code(code, 5);
  bits.Field(distance - kDistanceBase[code], code < 4 ? 0 : code / 2 - 1);
}

// A stored block, not final, of `bytes`.
inline void StoredBlock(BitWriter& bits, const std::vector<unsigned char>& bytes) {
  bits.Field(0, 1);
  bits.Field(0, 2);
  bits.ToByte();
  const auto count = static_cast<unsigned>(bytes.size());
  bits.Field(count, 16);
  bits.Field(~count & 0xFFFF, 16);
  bits.Append(bytes);
}

}  // namespace vellox::testing
