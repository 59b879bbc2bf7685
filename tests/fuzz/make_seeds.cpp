// Writes the seed corpora of the fuzz targets: offset texts for the parser, for the
// conversion one input of each kind the command meets (layout in conversion_fuzzer.cpp),
// and for the scan small files of streams (zlib, gzip members, zip entries) and the inputs
// crafted against scanners (layout in scan_fuzzer.cpp).
//
//   vellox_fuzz_seeds HEX_OFFSET_DIR CONVERSION_DIR SCAN_DIR
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "models/crafted_inputs.h"
#include "models/deflate_once.h"

namespace {

using Bytes = std::vector<unsigned char>;

// These bits are byte 0 of a conversion seed, as Decode in conversion_fuzzer.cpp reads it: bit 0
// picks Compress and bit 1 puts an output file in place beforehand. kExpand is zero, so it only
// names the absence of kCompress, and kExpand | kOutputExists is 2.
enum Flags : unsigned char { kExpand = 0, kCompress = 1, kOutputExists = 2 };

// Deterministic text with some binary noise, so that deflate finds matches.
Bytes SampleData(std::size_t size, unsigned seed) {
  Bytes data;
  unsigned state = seed;
  while (data.size() < size) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run and the corpora can be
    // regenerated unchanged.
    state = state * 1103515245u + 12345u;
    // The choice comes from the upper bits because the low bits of such a generator repeat with
    // very short periods. Picks 0 to 2 add a word, 3 and 4 a single noise byte.
    const unsigned pick = (state >> 16) % 5;
    const char* word = pick == 0 ? "vellox " : pick == 1 ? "stream\n" : pick == 2 ? "offset " : "";
    if (pick < 3) {
      data.insert(data.end(), word, word + std::char_traits<char>::length(word));
    } else {
      data.push_back(static_cast<unsigned char>(state >> 8));
    }
  }
  // A word is seven bytes, so the loop can overshoot by up to six. For size 10, two words make 14
  // bytes and the last four are cut.
  data.resize(size);
  return data;
}

Bytes Compressed(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
  // compress2 reads `length` as the room in `out` and writes the stream's real size back to it.
  // compressBound covers the worst case, level 0 included, where the stream is longer than the
  // data.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level);
  // Without this cut the seed would carry the unused zero bytes of the buffer after its stream.
  out.resize(length);
  return out;
}

// The stream's header announces a dictionary, which inflate asks for with Z_NEED_DICT before it
// gives any data. ReferenceInflate supplies none, so the model expects WriterFailed.
Bytes WithPresetDictionary(const Bytes& data) {
  static const unsigned char kDictionary[] = "vellox stream offset";
  z_stream stream{};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  // The dictionary has to be set after deflateInit and before the first deflate call. The
  // subtraction leaves out the literal's terminating NUL.
  deflateSetDictionary(&stream, kDictionary, sizeof kDictionary - 1);
  return vellox::testing::DeflateOnce(stream, data);
}

// A gzip member with every header field, its CRC16 too.
Bytes GzipMember(const Bytes& data) {
  static unsigned char extra[] = {'V', 'x', 1, 0, 7};
  static unsigned char name[] = "seed.txt";
  static unsigned char comment[] = "a seed";
  z_stream stream{};
  // Window bits of 31 are 15 for the 32 KiB window plus 16, which asks zlib for a gzip wrapper
  // instead of its own.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  gz_header header{};
  header.extra = extra;
  header.extra_len = sizeof extra;
  header.name = name;
  header.comment = comment;
  header.hcrc = 1;
  // zlib keeps the pointer and writes the header out only while deflating, so `header` and the
  // arrays it points to must live until DeflateOnce returns.
  deflateSetHeader(&stream, &header);
  return vellox::testing::DeflateOnce(stream, data, 64);
}

// Appends the low `count` bytes of `value`, lowest first, as zip stores its numbers. 0x04034B50
// with a count of 4 becomes 50 4B 03 04.
void PutLittle(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i, value >>= 8) bytes.push_back(static_cast<unsigned char>(value));
}

// Deflate data without framing, as zlib makes it with negative window bits.
Bytes RawDeflated(const Bytes& data, int level) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  return vellox::testing::DeflateOnce(stream, data);
}

// A zip local header, raw deflate data, and with `described` the sizes and CRC-32 in a
// signed data descriptor instead.
Bytes ZipEntry(const Bytes& data, bool described) {
  // The body is made first because the local header in front of it states its compressed size.
  const Bytes body = RawDeflated(data, Z_DEFAULT_COMPRESSION);
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  const auto compressed = static_cast<std::uint32_t>(body.size());
  const auto size = static_cast<std::uint32_t>(data.size());
  Bytes entry;
  PutLittle(entry, 0x04034B50, 4);
  PutLittle(entry, 20, 2);
  // Flag value 8 is bit 3, which tells a reader that the CRC-32 and sizes follow the data. The
  // three header fields written below are then zero.
  PutLittle(entry, described ? 8 : 0, 2);
  // Method 8 is deflate. The four zero bytes after it are the time and date.
  PutLittle(entry, 8, 2);
  PutLittle(entry, 0, 4);
  for (const std::uint32_t value : {crc, compressed, size})
    PutLittle(entry, described ? 0 : value, 4);
  // This is the length of the name "e.txt" inserted below, and the two must change together. The
  // zero after it says that there is no extra field.
  PutLittle(entry, 5, 2);
  PutLittle(entry, 0, 2);
  entry.insert(entry.end(), {'e', '.', 't', 'x', 't'});
  entry.insert(entry.end(), body.begin(), body.end());
  if (described) {
    // The descriptor repeats the header's order, CRC-32, compressed size, then plain size, after
    // its own signature.
    for (const std::uint32_t value : {0x08074B50u, crc, compressed, size})
      PutLittle(entry, value, 4);
  }
  return entry;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An existing file of that name is replaced. Binary mode keeps Windows from turning newline bytes
// into two, and the temporary stream closes the file at the end of the statement.
void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void WriteOffsetSeeds(const std::filesystem::path& dir) {
  const std::string texts[] = {"00007EDB",
                               "00007edb",
                               "DEADbeef",
                               "FFFFFFFF",
                               "FFFFFFFE",
                               "",
                               "7EDB",
                               "0x007EDB",
                               " 0007EDB",
                               "0000GEDB",
                               "00007EDB00",
                               "0000\x82\x4f\x82\x50",
                               std::string("0000\0EDB", 8)};
  // The names are offset-0 to offset-12 by position, so a text added in the middle renames the
  // seeds after it.
  int index = 0;
  for (const std::string& text : texts) {
    Write(dir / ("offset-" + std::to_string(index++)), Bytes(text.begin(), text.end()));
  }
}

// The second byte is the length of the offset text, which the fuzzer takes modulo 21, so a text of
// more than 20 characters would be split wrongly. "00000003" with four input bytes makes a seed of
// 1 + 1 + 8 + 4 = 14 bytes.
void WriteConversionSeed(const std::filesystem::path& dir, const char* name, unsigned char flags,
                         const std::string& offsetText, const Bytes& input) {
  Bytes seed{flags, static_cast<unsigned char>(offsetText.size())};
  seed.insert(seed.end(), offsetText.begin(), offsetText.end());
  seed.insert(seed.end(), input.begin(), input.end());
  Write(dir / name, seed);
}

void WriteConversionSeeds(const std::filesystem::path& dir) {
  const Bytes text = SampleData(40000, 1);
  Bytes badTrailer = Compressed(SampleData(3000, 2));
  // The last byte belongs to the Adler-32 checksum, so all the data inflates before the stream is
  // found to be bad.
  badTrailer.back() ^= 1;
  Bytes truncated = Compressed(SampleData(3000, 3));
  truncated.resize(truncated.size() / 2);

  // Offset 0x10 is 16, the length of the noise in front. The 50 bytes behind the stream must not
  // reach the output.
  WriteConversionSeed(dir, "expand-between-noise", kExpand, "00000010",
                      Join({SampleData(16, 4), Compressed(text), SampleData(50, 5)}));
  // The output in place is 5000 bytes and the result 100, so a tail left over from the old file
  // would show.
  WriteConversionSeed(dir, "expand-over-longer-output", kExpand | kOutputExists, "00000000",
                      Compressed(SampleData(100, 6)));
  WriteConversionSeed(dir, "expand-stored", kExpand, "00000005",
                      Join({SampleData(5, 7), Compressed(SampleData(600, 8), 0)}));
  // The stream is valid but holds no data, so the run completes with an empty output.
  WriteConversionSeed(dir, "expand-empty-stream", kExpand, "00000000", Compressed({}));
  WriteConversionSeed(dir, "expand-preset-dictionary", kExpand, "00000000",
                      WithPresetDictionary(SampleData(500, 9)));
  WriteConversionSeed(dir, "expand-bad-trailer", kExpand, "00000000", badTrailer);
  WriteConversionSeed(dir, "expand-truncated", kExpand, "00000000", truncated);
  // 0x1F8B is 8075, which leaves 15 when divided by 31, so the model expects BadHeader and an
  // untouched output.
  WriteConversionSeed(dir, "expand-gzip", kExpand | kOutputExists, "00000000",
                      {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
  // 0x789C is 30876, or 31 * 996, so the header passes and the failure comes from inflate running
  // out of input.
  WriteConversionSeed(dir, "expand-header-only", kExpand, "00000000", {0x78, 0x9C});
  // Offset 3 in a file of four bytes lies inside it but leaves one byte, fewer than a header
  // needs, so the offset is refused.
  WriteConversionSeed(dir, "expand-last-byte", kExpand, "00000003", {0x78, 0x9C, 0x03, 0x00});
  WriteConversionSeed(dir, "expand-empty-file", kExpand, "00000000", {});
  // The first eight digits alone would be a valid offset, but the model refuses the longer text as
  // a whole.
  WriteConversionSeed(dir, "expand-nine-digits", kExpand | kOutputExists, "000000000",
                      Compressed(SampleData(100, 10)));
  WriteConversionSeed(dir, "expand-lower-case", kExpand, "0000000a",
                      Join({SampleData(10, 11), Compressed(SampleData(20000, 12))}));
  WriteConversionSeed(dir, "compress-multi-chunk", kCompress, "", SampleData(20000, 13));
  // The model ignores the offset text when compressing, so this one must not stop the run.
  WriteConversionSeed(dir, "compress-over-longer-output", kCompress | kOutputExists, "garbage",
                      SampleData(300, 14));
  WriteConversionSeed(dir, "compress-empty-file", kCompress, "", {});
}

void WriteScanSeeds(const std::filesystem::path& dir) {
  const auto seed = [&](const char* name, unsigned char options, const Bytes& bytes) {
    // The 1 is the scan's --min-size byte. In `options`, bit 0 turns on --damaged and bit 1 --raw.
    Bytes input = {options, 1};
    input.insert(input.end(), bytes.begin(), bytes.end());
    Write(dir / name, input);
  };
  Bytes streams = SampleData(300, 21);
  // Level 0 gives stored blocks. The filler after each stream keeps the next from starting right
  // where one ends.
  for (const int level : {0, 1, 6, 9}) {
    const Bytes stream = Compressed(SampleData(700, static_cast<unsigned>(level)), level);
    streams.insert(streams.end(), stream.begin(), stream.end());
    const Bytes filler = SampleData(50, 30u + static_cast<unsigned>(level));
    streams.insert(streams.end(), filler.begin(), filler.end());
  }
  seed("streams", 0, streams);
  seed("streams-damaged", 1, streams);
  constexpr std::size_t kCraftedSize = 3000;
  seed("stored-headers", 1, vellox::crafted::RepeatedStoredHeaders(kCraftedSize));
  seed("empty-fixed-blocks", 1, vellox::crafted::EmptyFixedBlocks(kCraftedSize));
  seed("nested-stored", 1, vellox::crafted::NestedStoredBadChecksum(kCraftedSize));
  // Blocks short enough that candidates take the rest of the block after theirs.
  seed("nested-stored-blocks", 0, vellox::crafted::NestedStored(kCraftedSize, 700));
  seed("header-runs", 0, vellox::crafted::HeaderRunsBeforeStreams(kCraftedSize));
  seed("back-references", 1, vellox::crafted::BackReferenceChain(kCraftedSize));
  seed("gzip-headers", 1, vellox::crafted::GzipHeadersSharingData(kCraftedSize));
  seed("gzip-and-zip", 1,
       Join({GzipMember(SampleData(600, 40)), SampleData(40, 41),
             ZipEntry(SampleData(500, 42), false), ZipEntry(SampleData(400, 43), true)}));
  // Raw deflate (bit 1) with --raw-min 64: raw streams among the zlib ones.
  constexpr unsigned char kRawMin64 = 2 | (64 / 8) << 2;
  Bytes rawStreams = streams;
  for (const int level : {1, 9}) {
    const Bytes raw = RawDeflated(SampleData(600, 50u + static_cast<unsigned>(level)), level);
    rawStreams.insert(rawStreams.end(), raw.begin(), raw.end());
  }
  seed("raw-streams", kRawMin64, rawStreams);
  // kRawMin64 is 2 | 8 << 2, or 34, and 35 with the damaged bit. The fuzzer computes 35 / 4 * 8,
  // still 64, so the flag leaves the minimum alone.
  seed("raw-streams-damaged", kRawMin64 | 1, rawStreams);
  seed("raw-stored-headers", kRawMin64 | 1, vellox::crafted::RepeatedStoredHeaders(kCraftedSize));
  seed("raw-huffman-blocks", kRawMin64, vellox::crafted::HuffmanBlocksToTheEnd(kCraftedSize));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: vellox_fuzz_seeds HEX_OFFSET_DIR CONVERSION_DIR SCAN_DIR\n", stderr);
    return 2;
  }
  // The folders must exist before the writers run, since opening a file does not create its
  // folder. Folders already there are kept.
  for (int i = 1; i < argc; ++i) std::filesystem::create_directories(argv[i]);
  WriteOffsetSeeds(argv[1]);
  WriteConversionSeeds(argv[2]);
  WriteScanSeeds(argv[3]);
  return 0;
}
