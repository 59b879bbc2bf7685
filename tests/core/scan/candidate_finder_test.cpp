#include "core/scan/candidate_finder.h"
#include "core/scan/stored_end_rule.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/zlib_header.h"
#include "models/crafted_inputs.h"
#include "tests/support/stream_files.h"

namespace vellox {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// Random bytes with headers of every kind written over them: zlib headers whose first block
// is refused and ones whose is not, gzip and zip signatures, a run of zeros long enough to
// be passed whole, and headers in the last bytes.
Bytes MixedHeaders() {
  Bytes bytes = RandomBytes(12000, 3);
  const auto put = [&](std::size_t at, const Bytes& header) {
    std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const Bytes storedHeader = {0x78, 0x01, 0x00, 0x05, 0x00, 0xFA, 0xFF};
  const Bytes refusedStored = {0x78, 0x01, 0x00, 0x05, 0x00, 0xFA, 0xFE};
  const Bytes refusedReserved = {0x78, 0x9C, 0x07};
  const Bytes gzip = {0x1F, 0x8B, 0x08, 0x00};
  const Bytes zip = {'P', 'K', 3, 4};
  for (std::size_t at = 100; at < 3000; at += 23) {
    switch (at % 5) {
      case 0:
        put(at, storedHeader);
        break;
      case 1:
        put(at, refusedStored);
        break;
      case 2:
        put(at, refusedReserved);
        break;
      case 3:
        put(at, gzip);
        break;
      default:
        put(at, zip);
        break;
    }
  }
  // Refused headers back to back, then one that is not.
  for (std::size_t at = 3000; at < 3200; at += 2) put(at, {0x78, 0x9C});
  put(3200, storedHeader);
  std::fill(bytes.begin() + 4000, bytes.begin() + 9000, 0);
  put(9000, storedHeader);
  put(bytes.size() - 7, storedHeader);
  put(bytes.size() - 2, {0x78, 0xDA});
  return bytes;
}

// What NextCandidate returns, one call after another from `from`, below `until`: at most
// `capacity` positions, up to the first that is not zlib's.
std::vector<std::uint64_t> CandidatesOneByOne(const Bytes& bytes, std::uint64_t from,
                                              std::uint64_t until, std::size_t capacity) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t at = from; found.size() < capacity; ++at) {
    at = NextCandidate(bytes.data(), at, until, bytes.size());
    if (at >= until || !IsDeflateMethodByte(bytes[static_cast<std::size_t>(at)])) break;
    found.push_back(at);
  }
  return found;
}

// FindZlibCandidates finds what NextCandidate finds call by call, from every start in the
// first strides and near the end, up to ends near and far, in batches of every size: a
// stride's last position, a refused header or a signature of another format in a batch,
// and the end of the input change nothing.
TEST(CandidateFinderTest, FindsInABatchWhatItFindsOneByOne) {
  const struct {
    const char* name;
    Bytes bytes;
  } inputs[] = {
      {"RandomBytes", RandomBytes(6000, 1)},
      {"MixedHeaders", MixedHeaders()},
      {"StoredBlocksFullOfHeaders", crafted::NestedStored(6000, 1500)},
      {"RunsOf789CAnd78DA", crafted::HeaderRunsBeforeStreams(12000)},
      {"RepeatedStoredHeaders", crafted::RepeatedStoredHeaders(3000)},
  };
  std::array<std::uint64_t, 64> found{};
  for (const auto& [name, bytes] : inputs) {
    std::vector<std::uint64_t> froms;
    for (std::uint64_t from = 0; from < 40; ++from) froms.push_back(from);
    froms.insert(froms.end(), {100, 2990, 3199, 8990, 9001});
    for (std::uint64_t back = 1; back <= 40; ++back) froms.push_back(bytes.size() - back);
    for (const std::uint64_t from : froms) {
      if (from >= bytes.size()) continue;
      for (const std::uint64_t until :
           {from + 1, from + 17, from + 300, std::uint64_t{bytes.size()}}) {
        const std::uint64_t end = std::min<std::uint64_t>(until, bytes.size());
        for (const std::size_t capacity : {1u, 2u, 5u, 64u}) {
          const std::size_t count =
              FindZlibCandidates(bytes.data(), from, end, bytes.size(), {found.data(), capacity});
          EXPECT_EQ(std::vector<std::uint64_t>(found.begin(), found.begin() + count),
                    CandidatesOneByOne(bytes, from, end, capacity))
              << name << " from " << from << " until " << end << " capacity " << capacity;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellox
