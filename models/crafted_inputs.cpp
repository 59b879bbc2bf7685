#include "models/crafted_inputs.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "models/bit_writer.h"
#include "models/deflate_once.h"

namespace vellox::crafted {
namespace {

using testing::BitWriter;

constexpr std::size_t kMaxStored = 65535;

void AppendStoredHeader(Bytes& bytes, bool final, std::size_t length) {
  const auto count = static_cast<unsigned>(length);
  bytes.insert(bytes.end(),
               {static_cast<unsigned char>(final ? 1 : 0), static_cast<unsigned char>(count & 0xFF),
                static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(~count & 0xFF),
                static_cast<unsigned char>((~count >> 8) & 0xFF)});
}

void AppendBigEndian32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// Fills bytes[start, end) with a header and a stored block every 7 bytes, each block
// reaching `end`; the few bytes left over stay zero.
void FillWithHeadersReaching(Bytes& bytes, std::size_t start, std::size_t end, bool final) {
  Bytes unit;
  for (std::size_t at = start; at + 7 <= end; at += 7) {
    unit = {0x78, 0x01};
    AppendStoredHeader(unit, final, end - (at + 7));
    std::copy(unit.begin(), unit.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

}  // namespace

Bytes RepeatedStoredHeaders(std::size_t size) {
  static const unsigned char kUnit[] = {0x78, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = kUnit[i % sizeof kUnit];
  return bytes;
}

Bytes EmptyFixedBlocks(std::size_t size) {
  // Four empty fixed-Huffman blocks fill five bytes exactly; then a stored block of two
  // bytes, which are the next unit's header.
  static const unsigned char kUnit[] = {0x78, 0x01, 0x02, 0x08, 0x20, 0x80, 0x00, 0x02, 0x08,
                                        0x20, 0x80, 0x00, 0x00, 0x02, 0x00, 0xFD, 0xFF};
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = kUnit[i % sizeof kUnit];
  return bytes;
}

Bytes NestedStoredBadChecksum(std::size_t size) { return NestedStored(size, kMaxStored); }

Bytes NestedStored(std::size_t size, std::size_t blockLength) {
  Bytes bytes = {0x78, 0x01};
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  while (bytes.size() < size) {
    const std::size_t room = size > bytes.size() + 9 ? size - bytes.size() - 9 : 0;
    const bool final = room <= blockLength + 5;
    const std::size_t length = final ? room : blockLength;
    AppendStoredHeader(bytes, final, length);
    const std::size_t start = bytes.size();
    bytes.resize(start + length);
    FillWithHeadersReaching(bytes, start, start + length, final);
    adler =
        static_cast<std::uint32_t>(adler32(adler, bytes.data() + start, static_cast<uInt>(length)));
    if (final) AppendBigEndian32(bytes, adler ^ 1);
  }
  return bytes;
}

Bytes HeaderRunsBeforeStreams(std::size_t size) {
  std::mt19937 random(17);
  Bytes bytes;
  std::string text;
  for (unsigned line = 0; text.size() < 8192; ++line)
    text += "record " + std::to_string(line) + " holds " + std::to_string(random() % 1000) + "\n";
  Bytes stream(compressBound(static_cast<uLong>(text.size())));
  uLongf streamLength = static_cast<uLongf>(stream.size());
  compress2(stream.data(), &streamLength, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 6);
  stream.resize(streamLength);
  while (bytes.size() < size) {
    for (int pair = 0; pair < 2048; ++pair)
      bytes.insert(bytes.end(), {0x78, static_cast<unsigned char>(random() % 2 ? 0x9C : 0xDA)});
    bytes.insert(bytes.end(), stream.begin(), stream.end());
  }
  bytes.resize(size);
  return bytes;
}

Bytes BackReferenceChain(std::size_t size) {
  constexpr std::size_t kRegion = 1024;
  constexpr std::size_t kPeriod = 16384;
  constexpr std::size_t kChainBlock = 3;
  Bytes bytes;
  while (bytes.size() < size) {
    // A stream whose stored block holds the candidates: the stored block of the k-th ends at
    // the chain's k-th block start, so that each enters the chain with other bytes behind it.
    bytes.insert(bytes.end(), {0x78, 0x01});
    AppendStoredHeader(bytes, false, kRegion);
    const std::size_t start = bytes.size();
    const std::size_t chainStart = start + kRegion;
    bytes.resize(chainStart);
    Bytes unit;
    for (std::size_t at = start, k = 0; at + 7 <= chainStart; at += 7, ++k) {
      unit = {0x78, 0x01};
      AppendStoredHeader(unit, false, chainStart + kChainBlock * k - (at + 7));
      std::copy(unit.begin(), unit.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Then fixed-Huffman blocks of three bytes, each a copy of 11 bytes from 5 back.
    BitWriter bits(bytes);
    const std::size_t chainEnd = std::min(size, bytes.size() + kPeriod - kRegion) - 8;
    while (bytes.size() < chainEnd) {
      bits.Field(0, 1);
      bits.Field(1, 2);
      bits.Code(9, 7);  // length 11 or 12
      bits.Field(0, 1);
      bits.Code(4, 5);  // distance 5 or 6
      bits.Field(0, 1);
      bits.Code(0, 7);  // end of block
    }
    bits.Field(1, 1);
    bits.Field(1, 2);
    bits.Code(0, 7);
    bits.ToByte();
    AppendBigEndian32(bytes, 0);
  }
  bytes.resize(size);
  return bytes;
}

Bytes HuffmanBlocksToTheEnd(std::size_t size) {
  constexpr unsigned kNineBitLiterals = 144;  // 144 to 255: codes 110010000 and up
  constexpr unsigned kFirstNineBitCode = 0x190;
  std::mt19937 random(23);
  Bytes bytes;
  BitWriter bits(bytes);
  while (bytes.size() + 8 <= size) {
    bits.Field(0, 1);
    bits.Field(1, 2);
    for (int literal = 0; literal < 6; ++literal)
      bits.Code(kFirstNineBitCode + static_cast<unsigned>(random() % (256 - kNineBitLiterals)), 9);
    bits.Code(0, 7);  // end of block
  }
  bytes.resize(size);
  return bytes;
}

Bytes GzipHeadersSharingData(std::size_t size) {
  // Letters only: nothing in the data starts a candidate of its own.
  Bytes data(size / 8);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>('a' + (i * i + i / 7) % 7);
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const Bytes deflated = testing::DeflateOnce(stream, data);

  const Bytes header = {0x1F, 0x8B, 0x08, 0x08, 1, 2, 3, 4, 2, 3};
  Bytes bytes;
  while (bytes.size() + header.size() + 2 + deflated.size() + 8 <= size)
    bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.insert(bytes.end(), {'n', 0});
  bytes.insert(bytes.end(), deflated.begin(), deflated.end());
  const auto wrongCrc =
      static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))) ^ 1;
  const auto isize = static_cast<std::uint32_t>(data.size());
  for (const std::uint32_t value : {wrongCrc, isize}) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<unsigned char>(value >> shift));
  }
  return bytes;
}

}  // namespace vellox::crafted
