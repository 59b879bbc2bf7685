// The formats the scan knows: zlib streams with each header hint, gzip members with each
// header field, zip entries with and without a data descriptor; what each says when it is
// damaged, and the same listing for every number of threads.
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/hex_offset.h"
#include "core/scan/stream_extractor.h"
#include "core/scan/stream_scanner.h"
#include "models/reference_scanner.h"
#include "tests/support/recording.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using reference::Listed;
using testing::Bytes;
using testing::GzipFields;
using testing::ZipDescriptor;
using testing::ZipEntryFields;

using reference::Scanned;

Scanned ScanBytes(const Bytes& bytes, const ScanOptions& options) {
  Scanned scanned = reference::ScanListing(bytes.data(), bytes.size(), options);
  EXPECT_EQ(scanned.result.status, ScanStatus::Completed);
  return scanned;
}

void PutLittle(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i, value >>= 8)
    bytes[at + static_cast<std::size_t>(i)] ^= static_cast<unsigned char>(value);
}

constexpr std::size_t kBefore = 37;  // filler before the stream, after it 23 bytes

// One stream between fillers, and what the scan lists of it with --damaged; nothing
// without it for a damaged one.
enum class Shown { Always, WithDamaged, Never };

struct FormatCase {
  const char* name;
  Bytes stream;
  Listed expected;  // offsets relative to the stream
  Shown shown = Shown::Always;
};

Listed Zlib(std::size_t compressed, std::size_t decompressed, unsigned level,
            std::uint32_t window) {
  return {0, compressed,  decompressed, level, window, StreamDamage::None, StreamFormat::Zlib,
          2, std::nullopt};
}

Listed Framed(StreamFormat format, std::size_t compressed, std::size_t decompressed,
              std::size_t data, std::optional<std::string> name) {
  return {0, compressed, decompressed, 0, 0, StreamDamage::None, format, data, std::move(name)};
}

const Bytes& Data() {
  static const Bytes data = testing::MixedData(9000, 21);
  return data;
}

FormatCase ZlibCase(const char* name, int level, int windowBits, unsigned flevel) {
  const Bytes stream = testing::Deflated(Data(), level, windowBits);
  return {name, stream, Zlib(stream.size(), Data().size(), flevel, 1u << windowBits)};
}

FormatCase GzipCase(const char* name, const GzipFields& fields) {
  const Bytes member = testing::GzipMember(Data(), fields);
  return {
      name, member,
      Framed(StreamFormat::Gzip, member.size(), Data().size(), fields.HeaderLength(), fields.name)};
}

// A member with one byte of its trailer changed: at `fromEnd` bytes before its end.
FormatCase DamagedGzipCase(const char* name, std::size_t fromEnd, StreamDamage damage) {
  FormatCase damaged = GzipCase(name, {.name = "x"});
  damaged.stream[damaged.stream.size() - fromEnd] ^= 0x40;
  damaged.expected.damage = damage;
  damaged.shown = Shown::WithDamaged;
  return damaged;
}

FormatCase ZipCase(const char* name, const ZipEntryFields& fields) {
  const Bytes entry = testing::ZipEntry(Data(), fields);
  return {
      name, entry,
      Framed(StreamFormat::Zip, entry.size(), Data().size(), fields.HeaderLength(), fields.name)};
}

// An entry with the 32-bit field at `at` changed.
FormatCase DamagedZipCase(const char* name, const ZipEntryFields& fields, std::size_t at,
                          StreamDamage damage) {
  FormatCase damaged = ZipCase(name, fields);
  PutLittle(damaged.stream, at, 0x100);
  damaged.expected.damage = damage;
  damaged.shown = Shown::WithDamaged;
  return damaged;
}

std::vector<FormatCase> FormatCases() {
  const GzipFields all{.text = true,
                       .extra = Bytes{'A', 'p', 2, 0, 0, 0},
                       .name = "all fields.txt",
                       .comment = "a comment",
                       .headerCrc = true};
  const ZipEntryFields signedDescriptor{.name = "b/signed.txt",
                                        .descriptor = ZipDescriptor::Signed};
  std::vector<FormatCase> cases = {
      ZlibCase("ZlibFastest", 1, 15, 0),
      ZlibCase("ZlibFast", 3, 12, 1),
      ZlibCase("ZlibDefault", 6, 15, 2),
      ZlibCase("ZlibMaximum", 9, 10, 3),
      ZlibCase("ZlibSmallestWindow", 6, 9, 2),
      GzipCase("GzipPlain", {}),
      GzipCase("GzipText", {.text = true}),
      GzipCase("GzipExtra", {.extra = Bytes(300, 0x1F)}),
      GzipCase("GzipName", {.name = "name.txt"}),
      GzipCase("GzipEmptyName", {.name = ""}),
      GzipCase("GzipComment", {.comment = "made by the test"}),
      GzipCase("GzipHeaderCrc", {.headerCrc = true}),
      GzipCase("GzipAllFields", all),
      DamagedGzipCase("GzipBadCrc", 8, StreamDamage::CrcMismatch),
      DamagedGzipCase("GzipBadIsize", 4, StreamDamage::IsizeMismatch),
      ZipCase("ZipSizesInHeader", {.name = "a.txt", .extra = Bytes(9, 'e')}),
      ZipCase("ZipUnsignedDescriptor", {.name = "c.txt", .descriptor = ZipDescriptor::Unsigned}),
      ZipCase("ZipSignedDescriptor", signedDescriptor),
      DamagedZipCase("ZipWrongCompressedSize", {.name = "d"}, 18, StreamDamage::SizesMismatch),
      DamagedZipCase("ZipWrongUncompressedSize", {.name = "d"}, 22, StreamDamage::SizesMismatch),
      DamagedZipCase("ZipWrongCrc", {.name = "d"}, 14, StreamDamage::CrcMismatch),
  };
  // The descriptor's CRC-32, after its signature.
  const Bytes signedEntry = testing::ZipEntry(Data(), signedDescriptor);
  cases.push_back(DamagedZipCase("ZipWrongCrcInDescriptor", signedDescriptor,
                                 signedEntry.size() - 12, StreamDamage::CrcMismatch));

  // Never listed, not even damaged: a header CRC16 that is wrong, a stored zip entry, and
  // one that is encrypted.
  FormatCase badHeaderCrc = GzipCase("GzipBadHeaderCrc", {.name = "n", .headerCrc = true});
  badHeaderCrc.stream[12] ^= 0x01;
  FormatCase stored = ZipCase("ZipStored", {.deflated = false});
  FormatCase encrypted = ZipCase("ZipEncrypted", {});
  encrypted.stream[6] |= 0x01;
  for (FormatCase* never : {&badHeaderCrc, &stored, &encrypted}) {
    never->shown = Shown::Never;
    cases.push_back(*never);
  }

  // Cut short in the trailer: the deflate data ends, the checks after it are not all there.
  FormatCase cutGzip = GzipCase("GzipTrailerCutShort", {});
  cutGzip.stream.resize(cutGzip.stream.size() - 3);
  FormatCase cutZip = ZipCase("ZipDescriptorCutShort", {.descriptor = ZipDescriptor::Unsigned});
  cutZip.stream.resize(cutZip.stream.size() - 5);
  for (FormatCase* cut : {&cutGzip, &cutZip}) {
    cut->shown = Shown::WithDamaged;
    cut->expected.damage = StreamDamage::CutShort;
    cases.push_back(*cut);
  }
  return cases;
}

void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, ListedAsItsFramingSays) {
  const FormatCase& format = GetParam();
  const bool cutShort = format.expected.damage == StreamDamage::CutShort;
  const Bytes file = testing::Concat({testing::HeaderFreeFiller(kBefore, 1), format.stream,
                                      cutShort ? Bytes() : testing::HeaderFreeFiller(23, 2)});
  Listed expected = format.expected;
  expected.offset += kBefore;
  expected.data += kBefore;
  if (cutShort) expected.compressed = format.stream.size();
  for (const bool damaged : {false, true}) {
    const ScanOptions options{.minSize = 1, .damaged = damaged};
    const std::vector<Listed> listing = ScanBytes(file, options).listing;
    if (format.shown == Shown::Never) {
      // Only chance decodes inside its bytes, which --damaged shows.
      EXPECT_TRUE(std::none_of(listing.begin(), listing.end(), [&](const Listed& line) {
        return line.offset == expected.offset || line.damage == StreamDamage::None || !damaged;
      }));
    } else {
      const bool listed = format.shown == Shown::Always || damaged;
      EXPECT_EQ(listing, listed ? std::vector<Listed>{expected} : std::vector<Listed>{});
    }
    EXPECT_EQ(reference::Scan(file.data(), file.size(), options), listing) << damaged;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(FormatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& param) {
                           return std::string(param.param.name);
                         });

// zlib's own gzip reader agrees with the cases that say a member is complete or damaged.
TEST(StreamFormatsTest, ZlibReadsTheGzipFixturesAsTheScanDoes) {
  for (const FormatCase& format : FormatCases()) {
    if (format.expected.format != StreamFormat::Gzip) continue;
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 31), Z_OK);
    Bytes out(Data().size() + 1);
    stream.next_in = const_cast<Bytef*>(format.stream.data());
    stream.avail_in = static_cast<uInt>(format.stream.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    EXPECT_EQ(status == Z_STREAM_END, format.shown == Shown::Always) << format.name;
  }
}

Bytes TwoMembers() {
  return testing::Concat({testing::GzipMember(testing::MixedData(3000, 1), {.name = "one"}),
                          testing::GzipMember(testing::MixedData(5000, 2), {.name = "two"})});
}

TEST(StreamFormatsTest, MembersOfAGzipFileAreListedOneByOne) {
  const Bytes first = testing::GzipMember(testing::MixedData(3000, 1), {.name = "one"});
  const Bytes file = TwoMembers();
  const std::vector<Listed> expected = {
      Framed(StreamFormat::Gzip, first.size(), 3000, 14, "one"),
      {first.size(), file.size() - first.size(), 5000, 0, 0, StreamDamage::None, StreamFormat::Gzip,
       first.size() + 14, "two"}};
  EXPECT_EQ(ScanBytes(file, {}).listing, expected);
}

// A zlib stream inside a member's deflate data is not tried again once the member is
// whole; it is when the member is damaged.
TEST(StreamFormatsTest, StreamInsideAMemberIsNotTriedAgain) {
  const Bytes inner = testing::ZlibCompress(testing::MixedData(2000, 3));
  const Bytes innerData = testing::Concat({testing::HeaderFreeFiller(50, 4), inner});
  Bytes member = testing::GzipMember(innerData, {}, 0);
  EXPECT_EQ(ScanBytes(member, {}).listing,
            std::vector<Listed>{
                Framed(StreamFormat::Gzip, member.size(), innerData.size(), 10, std::nullopt)});
  member[member.size() - 1] ^= 1;
  const std::vector<Listed> listing = ScanBytes(member, {}).listing;
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].format, StreamFormat::Zlib);
  EXPECT_EQ(listing[0].compressed, inner.size());
}

// A header whose FEXTRA reaches into the name of the member after it: its own name is
// searched first, from further on, and the member's name, which starts before that, must
// still run to its own zero. The first header's CRC16 is wrong, so only the member is one.
TEST(StreamFormatsTest, NameThatStartsBeforeTheLastOneSearchedEndsAtItsZero) {
  const GzipFields fields{.name = "a name long enough to hold the other header's start",
                          .headerCrc = true};
  const Bytes member = testing::GzipMember(testing::MixedData(2000, 9), fields);
  const unsigned char extraLength = 10 + 20;  // the member's fixed header and 20 bytes of name
  const Bytes reaching = {0x1F, 0x8B, 0x08, 0x0E, 1, 2, 3, 4, 2, 3, extraLength, 0};
  const Bytes file = testing::Concat({reaching, member});
  const std::vector<Listed> expected = {{reaching.size(), member.size(), 2000, 0, 0,
                                         StreamDamage::None, StreamFormat::Gzip,
                                         reaching.size() + fields.HeaderLength(), fields.name}};
  EXPECT_EQ(ScanBytes(file, {}).listing, expected);
  EXPECT_EQ(reference::Scan(file.data(), file.size(), {}), expected);
}

// `letter` and the digits of `i`, appended rather than added: gcc 12 takes the copy in
// "m" + std::to_string(i) at -O3 for an overlapping one (-Wrestrict).
std::string PartName(char letter, unsigned i) {
  std::string name(1, letter);
  name += std::to_string(i);
  return name;
}

// zlib streams, gzip members and zip entries back to back, some damaged, so that a split
// between pieces falls inside one wherever it is not exactly between two.
Bytes MixedFormats() {
  std::vector<Bytes> parts;
  for (unsigned i = 0; i < 24; ++i) {
    const Bytes data = testing::MixedData(300 + 53 * i, i);
    Bytes part;
    switch (i % 3) {
      case 0:
        part = testing::ZlibCompress(data, static_cast<int>(i % 10));
        break;
      case 1:
        part = testing::GzipMember(data, {.name = PartName('m', i), .headerCrc = i % 2 == 0});
        break;
      default:
        part = testing::ZipEntry(
            data, {.name = PartName('e', i),
                   .descriptor = static_cast<ZipDescriptor>(i % 3 == 2 ? (i / 3) % 3 : 0)});
        break;
    }
    if (i % 5 == 4) part[part.size() - 2] ^= 0x10;
    parts.push_back(part);
    if (i % 4 == 3) parts.push_back(testing::HeaderFreeFiller(100 + i, i));
  }
  Bytes file;
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

TEST(StreamFormatsTest, ListingIsTheSameForEveryNumberOfThreads) {
  const Bytes file = MixedFormats();
  for (const bool damaged : {false, true}) {
    ScanOptions options{.minSize = 0, .damaged = damaged};
    const std::vector<Listed> expected = reference::Scan(file.data(), file.size(), options);
    for (const StreamFormat format : {StreamFormat::Zlib, StreamFormat::Gzip, StreamFormat::Zip}) {
      EXPECT_GE(std::count_if(expected.begin(), expected.end(),
                              [&](const Listed& line) {
                                return line.format == format && line.damage == StreamDamage::None;
                              }),
                6);
    }
    EXPECT_EQ(ScanBytes(file, options).listing, expected);
    for (const std::uint32_t piece : {97u, 400u, 1001u, 2500u}) {
      for (const unsigned jobs : {2u, 3u, 8u}) {
        options.jobs = jobs;
        options.pieceSize = piece;
        EXPECT_EQ(ScanBytes(file, options).listing, expected)
            << jobs << " threads, pieces of " << piece << ", damaged " << damaged;
      }
    }
  }
}

// Random bytes with the signatures of all three formats strewn in decode a little by
// chance, but never as a whole stream.
TEST(StreamFormatsTest, RandomBytesWithSignaturesListNoCompleteStream) {
  Bytes file = testing::RandomData(300000, 17);
  const Bytes signatures[] = {{0x1F, 0x8B, 0x08, 0x00},
                              {0x1F, 0x8B, 0x08, 0x08},
                              {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0},
                              {'P', 'K', 3, 4, 20, 0, 8, 0, 8, 0}};
  for (std::size_t at = 0, i = 0; at + 40 < file.size(); at += 997, ++i) {
    const Bytes& signature = signatures[i % 4];
    std::copy(signature.begin(), signature.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const ScanOptions options{.minSize = 1, .damaged = true};
  const std::vector<Listed> listing = ScanBytes(file, options).listing;
  EXPECT_EQ(listing, reference::Scan(file.data(), file.size(), options));
  EXPECT_TRUE(std::none_of(listing.begin(), listing.end(),
                           [](const Listed& line) { return line.damage == StreamDamage::None; }));
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const Listed& line) { return line.format != StreamFormat::Zlib; }));
}

class FormatExtractTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  std::string folder_ = dir_.Path("out");
  testing::RecordingOwner owner_;
};

class PathLog final : public ExtractionLog {
 public:
  void Written(const std::string& path, const FoundStream&) override { paths.push_back(path); }
  std::vector<std::string> paths;
};

// Each member and entry is written from its deflate data, named by its first byte.
TEST_F(FormatExtractTest, WritesEachMemberAndEntry) {
  const Bytes first = testing::MixedData(3000, 1);
  const Bytes second = testing::MixedData(5000, 2);
  const Bytes zipped = testing::MixedData(7000, 3);
  const Bytes gzip = TwoMembers();
  const Bytes entry = testing::ZipEntry(zipped, {.descriptor = ZipDescriptor::Signed});
  const Bytes file = testing::Concat({gzip, entry});
  testing::WriteBytes(input_, file);
  PathLog log;
  ASSERT_TRUE(ExtractStreams({input_, folder_}, log, owner_));
  const std::size_t secondOffset =
      gzip.size() - testing::GzipMember(second, {.name = "two"}).size();
  const std::vector<std::pair<std::size_t, Bytes>> written = {
      {0, first}, {secondOffset, second}, {gzip.size(), zipped}};
  ASSERT_EQ(log.paths.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string name = FormatHexOffset(written[i].first) + ".bin";
    EXPECT_EQ(log.paths[i], PathInFolder(folder_, name));
    EXPECT_EQ(testing::ReadBytes(log.paths[i]), written[i].second) << name;
  }
  EXPECT_TRUE(owner_.messages.empty());
}

// A damaged member keeps what its data decoded, also where only its trailer is wrong.
TEST_F(FormatExtractTest, DamagedMemberKeepsItsData) {
  const Bytes data = testing::MixedData(4000, 8);
  Bytes member = testing::GzipMember(data, {.name = "bad"});
  member[member.size() - 1] ^= 1;
  testing::WriteBytes(input_, member);
  PathLog log;
  ExtractRequest request{input_, folder_};
  request.damaged = true;
  ExtractStreams(request, log, owner_);
  ASSERT_EQ(log.paths, std::vector<std::string>{PathInFolder(folder_, "00000000.partial")});
  EXPECT_EQ(testing::ReadBytes(log.paths[0]), data);
}

}  // namespace
}  // namespace vellox
