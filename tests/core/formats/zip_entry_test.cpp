#include "core/formats/zip_entry.h"

#include <vector>

#include <gtest/gtest.h>

namespace vellox {
namespace {

using Bytes = std::vector<unsigned char>;

struct HeaderCase {
  const char* name;
  Bytes bytes;
  std::uint64_t offset;
  std::optional<ZipLocalHeader> expected;  // none: no local header starts there
};

class ParseZipLocalHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ParseZipLocalHeaderTest, ParsesToItsFields) {
  const HeaderCase& header = GetParam();
  EXPECT_EQ(ParseZipLocalHeader(header.bytes, header.offset), header.expected);
}

// The fixed part of a local header with `flags`, `method`, CRC-32 0x3610A686 (that of
// "hello"), the sizes and the lengths of the name and the extra field that follow it.
Bytes LocalHeader(unsigned flags, unsigned method, std::uint32_t compressed,
                  std::uint32_t uncompressed, unsigned nameLength, unsigned extraLength) {
  const auto low = [](std::uint32_t value, int shift) {
    return static_cast<unsigned char>(value >> shift);
  };
  return {'P',
          'K',
          0x03,
          0x04,
          0x14,
          0x00,
          low(flags, 0),
          low(flags, 8),
          low(method, 0),
          low(method, 8),
          0x00,
          0x00,
          0x21,
          0x50,
          0x86,
          0xA6,
          0x10,
          0x36,
          low(compressed, 0),
          low(compressed, 8),
          low(compressed, 16),
          low(compressed, 24),
          low(uncompressed, 0),
          low(uncompressed, 8),
          low(uncompressed, 16),
          low(uncompressed, 24),
          low(nameLength, 0),
          low(nameLength, 8),
          low(extraLength, 0),
          low(extraLength, 8)};
}

Bytes Joined(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The first `length` bytes of `bytes`.
Bytes Cut(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

const Bytes kHelloData = {0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Headers, ParseZipLocalHeaderTest,
    ::testing::Values(
        // zipfile.ZipFile(..., ZIP_DEFLATED).writestr("d/a.txt", b"hello") on a seekable file
        HeaderCase{
            "Python",
            Joined({0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x21,
                    0x50, 0x86, 0xA6, 0x10, 0x36, 0x07, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                    0x07, 0x00, 0x00, 0x00, 0x64, 0x2F, 0x61, 0x2E, 0x74, 0x78, 0x74},
                   kHelloData),
            0, ZipLocalHeader{0, 37, "d/a.txt", 0, 8, 0x3610A686, 7, 5}},
        // The same written to a stream that cannot seek: bit 3, CRC-32 and sizes zero.
        HeaderCase{"PythonUnseekable",
                   Joined({0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00,
                           0x21, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x62, 0x2E, 0x74, 0x78, 0x74},
                          kHelloData),
                   0, ZipLocalHeader{0, 35, "b.txt", 8, 8, 0, 0, 0}},
        HeaderCase{"AfterOtherBytes",
                   Joined({'P', 'K'}, Joined(LocalHeader(0, 8, 7, 5, 1, 0), {'x'})), 2,
                   ZipLocalHeader{2, 33, "x", 0, 8, 0x3610A686, 7, 5}},
        HeaderCase{"ExtraField",
                   Joined(LocalHeader(0, 8, 7, 5, 1, 4), {'x', 0x01, 0x00, 0x00, 0x00}), 0,
                   ZipLocalHeader{0, 35, "x", 0, 8, 0x3610A686, 7, 5}},
        HeaderCase{"NoName", LocalHeader(0, 8, 7, 5, 0, 0), 0,
                   ZipLocalHeader{0, 30, "", 0, 8, 0x3610A686, 7, 5}},
        // Parsed as they stand; the scanner tries none of them.
        HeaderCase{"Stored", Joined(LocalHeader(0, 0, 5, 5, 1, 0), {'s'}), 0,
                   ZipLocalHeader{0, 31, "s", 0, 0, 0x3610A686, 5, 5}},
        HeaderCase{"Encrypted", Joined(LocalHeader(1, 8, 19, 5, 1, 0), {'e'}), 0,
                   ZipLocalHeader{0, 31, "e", 1, 8, 0x3610A686, 19, 5}},
        HeaderCase{"Zip64Sizes", Joined(LocalHeader(0, 8, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0), {'z'}), 0,
                   ZipLocalHeader{0, 31, "z", 0, 8, 0x3610A686, 0xFFFFFFFF, 0xFFFFFFFF}},
        HeaderCase{"CutInsideFixedPart", Cut(LocalHeader(0, 8, 7, 5, 0, 0), 29), 0, std::nullopt},
        HeaderCase{"NamePastTheEnd", Joined(LocalHeader(0, 8, 7, 5, 3, 0), {'a', 'b'}), 0,
                   std::nullopt},
        HeaderCase{"ExtraPastTheEnd", Joined(LocalHeader(0, 8, 7, 5, 1, 2), {'a', 0x01}), 0,
                   std::nullopt},
        HeaderCase{"CentralDirectoryHeader", Joined({'P', 'K', 0x01, 0x02}, Bytes(40, 0x00)), 0,
                   std::nullopt}),
    [](const ::testing::TestParamInfo<HeaderCase>& each) { return each.param.name; });

TEST(ZipLocalHeaderTest, TellsWhatItsFieldsMean) {
  const ZipLocalHeader plain{0, 30, "", 0, 8, 0, 7, 5};
  EXPECT_TRUE(plain.Deflated());
  EXPECT_FALSE(plain.Encrypted());
  EXPECT_FALSE(plain.HasDescriptor());
  EXPECT_FALSE(plain.SizesInZip64());
  const ZipLocalHeader other{0, 30, "", 1 | 8, 0, 0, 7, 0xFFFFFFFF};
  EXPECT_FALSE(other.Deflated());
  EXPECT_TRUE(other.Encrypted());
  EXPECT_TRUE(other.HasDescriptor());
  EXPECT_TRUE(other.SizesInZip64());
  EXPECT_TRUE((ZipLocalHeader{0, 30, "", 0, 8, 0, 0xFFFFFFFF, 5}.SizesInZip64()));
}

struct DescriptorCase {
  const char* name;
  Bytes bytes;
  std::uint64_t dataEnd;
  std::optional<ZipDataDescriptor> expected;
};

class ReadZipDataDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ReadZipDataDescriptorTest, ReadsCrcAndSizes) {
  const DescriptorCase& descriptor = GetParam();
  EXPECT_EQ(ReadZipDataDescriptor(descriptor.bytes, descriptor.dataEnd), descriptor.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ReadZipDataDescriptorTest,
    ::testing::Values(
        // What Python's unseekable entry above holds after its data, and the central
        // directory's first bytes.
        DescriptorCase{"Python", Joined(kHelloData, {0x50, 0x4B, 0x07, 0x08, 0x86, 0xA6, 0x10,
                                                     0x36, 0x07, 0x00, 0x00, 0x00, 0x05, 0x00,
                                                     0x00, 0x00, 0x50, 0x4B, 0x01, 0x02}),
                       7, ZipDataDescriptor{7, 23, true, 0x3610A686, 7, 5}},
        DescriptorCase{"WithoutSignature",
                       Joined(kHelloData, {0x86, 0xA6, 0x10, 0x36, 0x07, 0x00, 0x00, 0x00, 0x05,
                                           0x00, 0x00, 0x00}),
                       7, ZipDataDescriptor{7, 19, false, 0x3610A686, 7, 5}},
        DescriptorCase{"CutShort",
                       {0x86, 0xA6, 0x10, 0x36, 0x07, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00},
                       0,
                       std::nullopt},
        // Four bytes "PK\7\8" are its signature, so twelve bytes in all are too few.
        DescriptorCase{"SignatureAndTooFewFields",
                       {0x50, 0x4B, 0x07, 0x08, 0x86, 0xA6, 0x10, 0x36, 0x07, 0x00, 0x00, 0x00},
                       0,
                       std::nullopt}),
    [](const ::testing::TestParamInfo<DescriptorCase>& each) { return each.param.name; });

}  // namespace
}  // namespace vellox
