// Files of zlib streams at known offsets, for the scan and extract tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/scan/stream_scanner.h"
#include "tests/support/temp_dir.h"

namespace vellox::testing {

// Random bytes in which no zlib header can start: no byte is a deflate method byte
// (0x08, 0x18, ... 0x78), and the first is 0, which ends no header either.
Bytes HeaderFreeFiller(std::size_t size, unsigned seed);

// Appends the Adler-32 of `data` as a zlib stream's trailer, big-endian; one off when not
// `right`.
void AppendAdler32(Bytes& stream, const Bytes& data, bool right = true);

// `data` deflated by zlib with the given parameters: window bits 31 make a gzip member,
// a non-empty `dictionary` a stream that asks for it.
Bytes Deflated(const Bytes& data, int level, int windowBits, const Bytes& dictionary = {});

// What a gzip member's header holds beyond its fixed ten bytes: each field that is set,
// and the header's CRC16 with `headerCrc`.
struct GzipFields {
  bool text = false;
  std::optional<Bytes> extra = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> comment = std::nullopt;
  bool headerCrc = false;
  // The length of the header these make, where the deflate data starts.
  std::size_t HeaderLength() const;
};

// `data` deflated by zlib into one gzip member whose header holds `fields`.
Bytes GzipMember(const Bytes& data, const GzipFields& fields = {}, int level = 6);

// A zip local file header named `name` and then `data`, deflated raw by zlib or stored;
// with a data descriptor, the header's CRC-32 and sizes are 0 and the descriptor after the
// data gives them, after the signature "PK\7\8" or without it.
enum class ZipDescriptor { None, Unsigned, Signed };
struct ZipEntryFields {
  std::string name = "entry.txt";
  bool deflated = true;
  ZipDescriptor descriptor = ZipDescriptor::None;
  Bytes extra = {};
  std::size_t HeaderLength() const { return 30 + name.size() + extra.size(); }
};
Bytes ZipEntry(const Bytes& data, const ZipEntryFields& fields = {});

// The 8-byte stream of empty data.
Bytes EmptyStream();

// True when some position of `bytes` holds a header the scanner would try.
bool HoldsCandidateHeader(const Bytes& bytes);

// What the scanner should report of one stream.
struct ExpectedStream {
  std::uint64_t offset;
  std::uint64_t compressed;
  std::uint64_t decompressed;
  unsigned level;
  std::uint32_t window;
  StreamDamage damage = StreamDamage::None;
  std::string zlibMessage = {};  // with StreamDamage::ZlibMessage
  bool operator==(const ExpectedStream&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExpectedStream& stream);

// A file of streams between filler bytes, one of each kind that matters to a scan.
struct StreamLayout {
  StreamLayout();

  Bytes file;
  // Complete: at an odd offset (level 9), then two adjacent ones (level 1; a 1 KiB window
  // at level 5), the empty stream, and one of exactly 100 bytes.
  ExpectedStream first, second, third, empty, hundred;
  // Damaged: a wrong Adler-32; a stored stream of which only 3000 bytes of data remain,
  // at the end of the file.
  ExpectedStream badTrailer, truncated;
  // Never listed: a gzip member whose header CRC16 is wrong and a stream that needs a
  // preset dictionary, both stored data without method bytes, so that nothing inside them
  // can start a stream either.
  Bytes gzipMember, needsDictionary;
  Bytes firstData, secondData, thirdData, hundredData;
  // What the damaged streams decode to before they fail.
  Bytes badTrailerData, truncatedData;

 private:
  std::uint32_t Append(const Bytes& bytes);
  void AppendFiller(std::size_t size);
};

// One layout, built on first use and shared by the tests.
const StreamLayout& TheStreamLayout();

}  // namespace vellox::testing
