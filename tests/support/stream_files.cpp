/*
 * Builds the byte sequences that scan and extract tests run on: zlib streams, gzip members, zip
 * entries and filler that cannot begin a zlib header. The compressors go through zlib itself, and
 * the rest is appended by hand. StreamLayout joins these pieces into one file, noting the offset
 * of each stream as it is appended, so the order of the calls in its constructor decides all the
 * expected offsets. Data comes from seeds, so each run sees the same file.
 */
#include "tests/support/stream_files.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "models/deflate_once.h"
#include "tests/support/zlib_reference.h"

namespace vellox::testing {

void AppendAdler32(Bytes& stream, const Bytes& data, bool right) {
  // adler32 with a null buffer returns the checksum's starting value, 1.
  const auto adler = static_cast<std::uint32_t>(
      adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
  // The highest byte goes first. The wrong variant flips only bit 0 of the checksum, so just the
  // fourth byte differs.
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<unsigned char>((right ? adler : adler ^ 1) >> shift));
}

Bytes HeaderFreeFiller(std::size_t size, unsigned seed) {
  Bytes filler = RandomData(size, seed);
  for (auto& byte : filler) {
    // The mask keeps the low nibble and the top bit: 0x78 gives 0x08 and becomes 0x79, while 0x88
    // keeps its top bit and is left alone.
    if ((byte & 0x8F) == 0x08) byte ^= 0x01;
  }
  // A header's 16-bit value must divide by 31. With 0 as second byte none of 0x08 to 0x78 does, so
  // a method byte just before the filler stays harmless.
  if (!filler.empty()) filler[0] = 0;
  return filler;
}

Bytes Deflated(const Bytes& data, int level, int windowBits, const Bytes& dictionary) {
  return DeflatedWith(data, {level, 8, windowBits, Z_DEFAULT_STRATEGY}, dictionary);
}

std::size_t GzipFields::HeaderLength() const {
  // Extra data has a 2-byte length before it, and name and comment each end in a zero byte. A name
  // of 5 characters plus the CRC16 gives 10 + 6 + 2 = 18.
  return 10 + (extra ? 2 + extra->size() : 0) + (name ? name->size() + 1 : 0) +
         (comment ? comment->size() + 1 : 0) + (headerCrc ? 2 : 0);
}

Bytes GzipMember(const Bytes& data, const GzipFields& fields, int level) {
  z_stream stream{};
  // Window bits 31 are 15 for the 32 KiB window plus 16, which asks zlib for a gzip wrapper.
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // gz_header takes non-const pointers and zlib reads through them while it writes the header, so
  // these copies must live until DeflateOnce has returned.
  Bytes extra = fields.extra.value_or(Bytes());
  std::string name = fields.name.value_or("");
  std::string comment = fields.comment.value_or("");
  gz_header header{};
  header.text = fields.text ? 1 : 0;
  header.os = 3;
  if (fields.extra) {
    header.extra = extra.data();
    header.extra_len = static_cast<uInt>(extra.size());
  }
  if (fields.name) header.name = reinterpret_cast<Bytef*>(name.data());
  if (fields.comment) header.comment = reinterpret_cast<Bytef*>(comment.data());
  header.hcrc = fields.headerCrc ? 1 : 0;
  // zlib accepts a header only after deflateInit2 and before the first deflate call.
  EXPECT_EQ(deflateSetHeader(&stream, &header), Z_OK);
  int status = Z_OK;
  Bytes out = DeflateOnce(stream, data, fields.HeaderLength(), &status);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

namespace {

// Writes the low `count` bytes of `value`, lowest first: 0x04034B50 with 4 becomes 50 4B 03 04,
// the "PK\3\4" of a local header. Higher bytes are dropped when `count` is less than 4.
void PutLittle(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i, value >>= 8) bytes.push_back(static_cast<unsigned char>(value));
}

}  // namespace

Bytes ZipEntry(const Bytes& data, const ZipEntryFields& fields) {
  // Negative window bits give raw deflate, without zlib header or trailer, as zip method 8
  // requires.
  const Bytes body = fields.deflated ? DeflatedWith(data, {6, 8, -15, Z_DEFAULT_STRATEGY}) : data;
  // Zip takes the CRC-32 over the uncompressed data, whichever way the body is held.
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
  const bool described = fields.descriptor != ZipDescriptor::None;
  Bytes entry;
  PutLittle(entry, 0x04034B50, 4);
  PutLittle(entry, 20, 2);                 // version needed
  PutLittle(entry, described ? 8 : 0, 2);  // general purpose bit 3: a data descriptor
  PutLittle(entry, fields.deflated ? 8 : 0, 2);
  PutLittle(entry, 0, 4);  // time and date
  PutLittle(entry, described ? 0 : crc, 4);
  PutLittle(entry, described ? 0 : static_cast<std::uint32_t>(body.size()), 4);
  PutLittle(entry, described ? 0 : static_cast<std::uint32_t>(data.size()), 4);
  PutLittle(entry, static_cast<std::uint32_t>(fields.name.size()), 2);
  PutLittle(entry, static_cast<std::uint32_t>(fields.extra.size()), 2);
  entry.insert(entry.end(), fields.name.begin(), fields.name.end());
  entry.insert(entry.end(), fields.extra.begin(), fields.extra.end());
  entry.insert(entry.end(), body.begin(), body.end());
  if (fields.descriptor == ZipDescriptor::Signed) PutLittle(entry, 0x08074B50, 4);
  if (described) {
    PutLittle(entry, crc, 4);
    PutLittle(entry, static_cast<std::uint32_t>(body.size()), 4);
    PutLittle(entry, static_cast<std::uint32_t>(data.size()), 4);
  }
  return entry;
}

// The header bytes give level hint 2 (0x9C >> 6) and a 32 KiB window, and the last four are the
// Adler-32 of no data, 1.
Bytes EmptyStream() { return {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}; }

bool HoldsCandidateHeader(const Bytes& bytes) {
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    const unsigned first = bytes[at], second = bytes[at + 1];
    // The second byte's 0x20 bit asks for a preset dictionary, which rules the pair out. 0x78 0x9C
    // passes: 30876 is 31 * 996.
    if ((first & 0x0F) == 8 && (first >> 4) <= 7 && (second & 0x20) == 0 &&
        (first * 256 + second) % 31 == 0) {
      return true;
    }
    // Gzip compares only three bytes, but both signatures need four bytes left in the input.
    if (at + 3 < bytes.size() &&
        ((first == 0x1F && second == 0x8B && bytes[at + 2] == 8) ||
         (first == 'P' && second == 'K' && bytes[at + 2] == 3 && bytes[at + 3] == 4))) {
      return true;
    }
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, const ExpectedStream& stream) {
  return out << "{offset " << stream.offset << ", compressed " << stream.compressed
             << ", decompressed " << stream.decompressed << ", level " << stream.level
             << ", window " << stream.window << ", damage " << static_cast<int>(stream.damage)
             << " \"" << stream.zlibMessage << "\"}";
}

std::uint32_t StreamLayout::Append(const Bytes& bytes) {
  // Taken before the insert, so it is where `bytes` starts.
  const auto offset = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), bytes.begin(), bytes.end());
  return offset;
}

void StreamLayout::AppendFiller(std::size_t size) {
  // The current file size is the seed, so stretches at different places get different bytes, yet
  // the same ones on each run.
  Append(HeaderFreeFiller(size, static_cast<unsigned>(file.size())));
}

StreamLayout::StreamLayout()
    : firstData(MixedData(30000, 1)),
      secondData(MixedData(5000, 2)),
      thirdData(MixedData(3000, 3)),
      hundredData(MixedData(100, 5)),
      badTrailerData(MixedData(20000, 4)) {
  // `level` is the two-bit hint in the zlib header, not the deflate level: level 1 gives 0, 5
  // gives 1, 6 gives 2 and 9 gives 3.
  const auto complete = [&](const Bytes& stream, std::size_t decompressed, unsigned level,
                            std::uint32_t window) {
    const std::uint32_t offset = Append(stream);
    return ExpectedStream{offset, static_cast<std::uint32_t>(stream.size()), decompressed, level,
                          window};
  };

  AppendFiller(0x101);
  first = complete(ZlibCompress(firstData, 9), firstData.size(), 3, 32768);
  second = complete(ZlibCompress(secondData, 1), secondData.size(), 0, 32768);
  third = complete(Deflated(thirdData, 5, 10), thirdData.size(), 1, 1024);
  AppendFiller(0x333);
  empty = complete(EmptyStream(), 0, 2, 32768);
  AppendFiller(0x55);

  // Level 0 stores the filler unchanged, so its freedom from method bytes holds inside the member
  // too.
  gzipMember = GzipMember(HeaderFreeFiller(700, 11), {.headerCrc = true}, 0);
  gzipMember[10] ^= 0x01;  // the CRC16, after the ten fixed bytes
  Append(gzipMember);
  AppendFiller(0x77);
  needsDictionary = Deflated(HeaderFreeFiller(600, 12), 0, 15, {'v', 'e', 'l', 'l', 'o', 'x'});
  Append(needsDictionary);
  AppendFiller(0x99);

  Bytes badTrailerStream = ZlibCompress(badTrailerData);
  // Flips a bit in the trailer only, so all the data decodes before the check fails.
  badTrailerStream.back() ^= 0x01;
  badTrailer = complete(badTrailerStream, badTrailerData.size(), 2, 32768);
  badTrailer.damage = StreamDamage::ZlibMessage;
  badTrailer.zlibMessage = "incorrect data check";
  AppendFiller(0xBB);
  hundred = complete(ZlibCompress(hundredData), hundredData.size(), 2, 32768);
  AppendFiller(0xDD);

  // Header (2 bytes), stored block header (5), then 3000 of the 5000 bytes of data.
  const Bytes cutData = HeaderFreeFiller(5000, 13);
  truncatedData.assign(cutData.begin(), cutData.begin() + 3000);
  Bytes cut = ZlibCompress(cutData, 0);
  // The cut stream must stay last in the file, since bytes appended after it would be read as its
  // missing data.
  cut.resize(2 + 5 + 3000);
  truncated = complete(cut, 3000, 0, 32768);
  truncated.damage = StreamDamage::CutShort;
}

const StreamLayout& TheStreamLayout() {
  static const StreamLayout layout;
  return layout;
}

}  // namespace vellox::testing
