// Walking a PNG image's chunks: what makes a file well formed, and the chunk of a slot.
#include "core/formats/png_chunks.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellox {
namespace {

using Bytes = std::vector<unsigned char>;

void AppendBe32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(value >> shift));
}

// A chunk as an encoder writes it, its CRC from zlib.
void AppendChunk(Bytes& out, const std::string& type, const Bytes& data) {
  AppendBe32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  AppendBe32(out,
             static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

Bytes Image() {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  AppendChunk(png, "IHDR", Bytes(13, 1));
  AppendChunk(png, "IDAT", Bytes(20, 2));
  AppendChunk(png, "IDAT", Bytes(7, 3));
  AppendChunk(png, "IEND", {});
  return png;
}

TEST(PngChunksTest, AWellFormedImageGivesItsChunksInOrder) {
  Bytes png = Image();
  png.push_back('x');  // after IEND, not read
  const auto chunks = ReadPngChunks(png);
  ASSERT_TRUE(chunks);
  const std::vector<PngChunk> expected = {
      {8, 13, "IHDR"}, {33, 20, "IDAT"}, {65, 7, "IDAT"}, {84, 0, "IEND"}};
  EXPECT_EQ(*chunks, expected);
  EXPECT_EQ((*chunks)[1].DataOffset(), 41u);
  EXPECT_EQ((*chunks)[1].CrcOffset(), 61u);
  EXPECT_EQ((*chunks)[1].End(), 65u);
}

TEST(PngChunksTest, AnythingButAWellFormedImageGivesNone) {
  struct Damage {
    const char* what;
    std::size_t at;
    unsigned char value;
  };
  const Damage damages[] = {
      {"signature", 1, 'p'},
      {"IHDR's CRC", 32, 0},
      {"an IDAT's data under its CRC", 50, 9},
      {"a type that is no letters", 37, '1'},
      {"a length beyond the bytes", 33, 0x01},
      {"a length of 2^31", 65, 0x80},
      {"the first chunk not IHDR", 12, 'i'},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Bytes png = Image();
    png[damage.at] = damage.value;
    EXPECT_FALSE(ReadPngChunks(png));
  }
  Bytes withoutEnd = Image();
  withoutEnd.resize(withoutEnd.size() - 12);
  EXPECT_FALSE(ReadPngChunks(withoutEnd));
  Bytes cut = Image();
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(ReadPngChunks(cut));
  EXPECT_FALSE(ReadPngChunks(Bytes{}));
}

TEST(PngChunksTest, TheChunkHoldingASlotHoldsAllOfIt) {
  const std::vector<PngChunk> chunks = *ReadPngChunks(Image());
  struct Slot {
    std::uint64_t offset, length;
    std::optional<std::uint64_t> chunk;
  };
  const Slot slots[] = {
      {41, 20, 33},            // the first IDAT's data whole
      {45, 10, 33},            // inside them
      {41, 21, std::nullopt},  // into the CRC
      {60, 8, std::nullopt},   // across two chunks
      {73, 7, 65},             // the second IDAT's data whole
      {30, 2, std::nullopt},   // a CRC
  };
  for (const Slot& slot : slots) {
    SCOPED_TRACE(slot.offset);
    const std::optional<PngChunk> chunk = ChunkHolding(chunks, slot.offset, slot.length);
    EXPECT_EQ(chunk ? std::optional(chunk->offset) : std::nullopt, slot.chunk);
  }
}

TEST(PngChunksTest, TheCrcOfDataInPiecesIsThatOfTheWhole) {
  const Bytes whole = {'I', 'D', 'A', 'T', 1, 2, 3, 4, 5};
  const Bytes first = {1, 2}, second = {3, 4, 5};
  const std::span<const unsigned char> pieces[] = {first, second};
  EXPECT_EQ(PngChunkCrc("IDAT", pieces),
            static_cast<std::uint32_t>(crc32(0, whole.data(), static_cast<uInt>(whole.size()))));
}

}  // namespace
}  // namespace vellox
