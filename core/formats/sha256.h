// SHA-256 (FIPS 180-4), fed piece by piece, for the digests that extract's manifest records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vellox {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const unsigned char> bytes);
  // The digest of every byte given so far. The hasher is spent afterwards.
  Sha256Digest Finish();

 private:
  void Compress(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  unsigned char pending_[64];
  std::size_t pendingLength_ = 0;
  std::uint64_t totalLength_ = 0;
};

// The digest in lower-case hexadecimal, as sha256sum prints it.
std::string FormatSha256(const Sha256Digest& digest);

}  // namespace vellox
