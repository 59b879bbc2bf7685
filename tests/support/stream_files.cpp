#include "tests/support/stream_files.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "tests/support/zlib_reference.h"

namespace vellox::testing {

Bytes HeaderFreeFiller(std::size_t size, unsigned seed) {
  Bytes filler = RandomData(size, seed);
  for (auto& byte : filler) {
    if ((byte & 0x8F) == 0x08) byte ^= 0x01;
  }
  if (!filler.empty()) filler[0] = 0;
  return filler;
}

Bytes Deflated(const Bytes& data, int level, int windowBits, const Bytes& dictionary) {
  return DeflatedWith(data, {level, 8, windowBits, Z_DEFAULT_STRATEGY}, dictionary);
}

Bytes EmptyStream() { return {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}; }

bool HoldsCandidateHeader(const Bytes& bytes) {
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    const unsigned first = bytes[at], second = bytes[at + 1];
    if ((first & 0x0F) == 8 && (first >> 4) <= 7 && (second & 0x20) == 0 &&
        (first * 256 + second) % 31 == 0) {
      return true;
    }
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, const ExpectedStream& stream) {
  return out << "{offset " << stream.offset << ", compressed " << stream.compressed
             << ", decompressed " << stream.decompressed << ", level " << stream.level
             << ", window " << stream.window << ", damage \"" << stream.damage << "\"}";
}

std::uint32_t StreamLayout::Append(const Bytes& bytes) {
  const auto offset = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), bytes.begin(), bytes.end());
  return offset;
}

void StreamLayout::AppendFiller(std::size_t size) {
  Append(HeaderFreeFiller(size, static_cast<unsigned>(file.size())));
}

StreamLayout::StreamLayout()
    : firstData(MixedData(30000, 1)),
      secondData(MixedData(5000, 2)),
      thirdData(MixedData(3000, 3)),
      hundredData(MixedData(100, 5)),
      badTrailerData(MixedData(20000, 4)) {
  const auto complete = [&](const Bytes& stream, std::size_t decompressed, unsigned level,
                            std::uint32_t window) {
    const std::uint32_t offset = Append(stream);
    return ExpectedStream{
        offset, static_cast<std::uint32_t>(stream.size()), decompressed, level, window, ""};
  };

  AppendFiller(0x101);
  first = complete(ZlibCompress(firstData, 9), firstData.size(), 3, 32768);
  second = complete(ZlibCompress(secondData, 1), secondData.size(), 0, 32768);
  third = complete(Deflated(thirdData, 5, 10), thirdData.size(), 1, 1024);
  AppendFiller(0x333);
  empty = complete(EmptyStream(), 0, 2, 32768);
  AppendFiller(0x55);

  gzipMember = Deflated(HeaderFreeFiller(700, 11), 0, 31);
  Append(gzipMember);
  AppendFiller(0x77);
  needsDictionary = Deflated(HeaderFreeFiller(600, 12), 0, 15, {'v', 'e', 'l', 'l', 'o', 'x'});
  Append(needsDictionary);
  AppendFiller(0x99);

  Bytes badTrailerStream = ZlibCompress(badTrailerData);
  badTrailerStream.back() ^= 0x01;
  badTrailer = complete(badTrailerStream, badTrailerData.size(), 2, 32768);
  badTrailer.damage = "incorrect data check";
  AppendFiller(0xBB);
  hundred = complete(ZlibCompress(hundredData), hundredData.size(), 2, 32768);
  AppendFiller(0xDD);

  // Header (2 bytes), stored block header (5), then 3000 of the 5000 bytes of data.
  const Bytes cutData = HeaderFreeFiller(5000, 13);
  truncatedData.assign(cutData.begin(), cutData.begin() + 3000);
  Bytes cut = ZlibCompress(cutData, 0);
  cut.resize(2 + 5 + 3000);
  truncated = complete(cut, 3000, 0, 32768);
  truncated.damage = "the stream is cut short";
}

const StreamLayout& TheStreamLayout() {
  static const StreamLayout layout;
  return layout;
}

}  // namespace vellox::testing
