/*
 * Computes SHA-256 over input that arrives in pieces of any size. Update sends whole 64-byte
 * blocks to Compress, which folds them into state_, and keeps the remainder in pending_ for the
 * next call. Finish pads through Update itself, so the last block takes the same path, and then
 * writes state_ out as the digest.
 */
#include "core/formats/sha256.h"

#include <algorithm>
#include <cstring>

namespace vellox {
namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `count` must be from 1 to 31: a count of 0 would shift by 32, which is undefined for this type.
constexpr std::uint32_t RotateRight(std::uint32_t value, unsigned count) {
  return value >> count | value << (32 - count);
}

std::uint32_t LoadBe32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

void Sha256::Compress(const unsigned char* block) {
  std::uint32_t schedule[64];
  for (int i = 0; i < 16; ++i) schedule[i] = LoadBe32(block + 4 * i);
  // The 16 words of the block are stretched to 64, each new one mixed from four earlier words; the
  // sums are meant to wrap modulo 2^32.
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t early = schedule[i - 15];
    const std::uint32_t late = schedule[i - 2];
    const std::uint32_t sigma0 = RotateRight(early, 7) ^ RotateRight(early, 18) ^ early >> 3;
    const std::uint32_t sigma1 = RotateRight(late, 17) ^ RotateRight(late, 19) ^ late >> 10;
    schedule[i] = schedule[i - 16] + sigma0 + schedule[i - 7] + sigma1;
  }
  // These are copies, so state_ keeps its old value for the addition after the rounds.
  auto [a, b, c, d, e, f, g, h] = state_;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t first = h + sum1 + choice + kRoundConstants[i] + schedule[i];
    const std::uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t second = sum0 + majority;
    // The words move down starting from h, so that each is read before it is overwritten; e needs
    // the old d, and a comes last.
    h = g;
    g = f;
    f = e;
    e = d + first;
    d = c;
    c = b;
    b = a;
    a = first + second;
  }
  const std::array<std::uint32_t, 8> rounds = {a, b, c, d, e, f, g, h};
  for (std::size_t i = 0; i < state_.size(); ++i) state_[i] += rounds[i];
}

void Sha256::Update(std::span<const unsigned char> bytes) {
  totalLength_ += bytes.size();
  // Fill a started block first. With 60 bytes pending and 10 given, 4 complete the block and the
  // other 6 end up in pending_.
  if (pendingLength_ != 0) {
    const std::size_t taken = std::min(bytes.size(), sizeof pending_ - pendingLength_);
    std::memcpy(pending_ + pendingLength_, bytes.data(), taken);
    pendingLength_ += taken;
    bytes = bytes.subspan(taken);
    // Still short of a block: going on would reach the copy below, which writes from the start of
    // pending_ and resets its length.
    if (pendingLength_ < sizeof pending_) return;
    Compress(pending_);
    pendingLength_ = 0;
  }
  while (bytes.size() >= sizeof pending_) {
    Compress(bytes.data());
    bytes = bytes.subspan(sizeof pending_);
  }
  // pending_ is empty here and fewer than 64 bytes remain, so they fit.
  std::memcpy(pending_, bytes.data(), bytes.size());
  pendingLength_ = bytes.size();
}

Sha256Digest Sha256::Finish() {
  // Taken before the padding goes through Update, which adds to totalLength_.
  const std::uint64_t bitLength = totalLength_ * 8;
  // A one bit, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  unsigned char padding[72] = {0x80};
  // The count includes the 0x80 byte. With 55 bytes pending it is 1, and 9 bytes of padding end
  // the block; with 56 there is no room for the length, so it is 64, and 72 bytes end the block
  // after.
  const std::size_t zeros = (pendingLength_ < 56 ? 56 : 120) - pendingLength_;
  for (std::size_t i = 0; i < 8; ++i) {
    padding[zeros + i] = static_cast<unsigned char>(bitLength >> (56 - 8 * i));
  }
  Update({padding, zeros + 8});
  Sha256Digest digest;
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      digest[4 * i + byte] = static_cast<unsigned char>(state_[i] >> (24 - 8 * byte));
    }
  }
  return digest;
}

std::string FormatSha256(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace vellox
