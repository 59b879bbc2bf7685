/*
 * Checks the reading of gzip members from raw bytes: the header at a given offset, the eight-byte
 * trailer after the deflate data, and the search for the next zero byte. Header and trailer checks
 * are table driven: a case holds the bytes, a position and the expected result, and one comparison
 * covers all the fields at once. Nothing is inflated, so many cases carry just a stub of data or
 * none. The zero search is compared with memchr instead of a table.
 */
#include "core/formats/gzip_member.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace vellox {
namespace {

using Bytes = std::vector<unsigned char>;

struct HeaderCase {
  // Becomes part of the test's name, so it must be unique within its table and hold nothing but
  // letters, digits and underscores.
  const char* name;
  Bytes bytes;
  // Where the member is expected to start, counted from the beginning of the bytes.
  std::uint64_t offset;
  std::optional<GzipHeader> expected;  // none: no member starts there
};

class ParseGzipHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ParseGzipHeaderTest, ParsesToItsFields) {
  const HeaderCase& header = GetParam();
  // Both sides are optionals: an unexpected header fails as surely as a missing one, and an empty
  // name differs from no name.
  EXPECT_EQ(ParseGzipHeader(header.bytes, header.offset), header.expected);
}

// The deflate data and trailer of "hello", as Python's gzip writes them.
const Bytes kHelloData = {0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00, 0x86,
                          0xA6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};

// Takes the head by value, so the caller's bytes stay as they are and the tail can be reused by
// several cases.
Bytes Joined(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// An expected header holds the member's offset, where its data start, and its name. The data start
// counts from the beginning of the bytes, not of the member: in AfterOtherBytes it is 2 + 10 fixed
// bytes + 2 for "b" and its zero = 14. In EveryField the flags 0x1E are 0x02, 0x04, 0x08 and 0x10
// together, and the data start is 10 + 4 (extra length and two bytes) + 2 (name) + 2 (comment) + 2
// (CRC) = 20. WrongHeaderCrc differs from HeaderCrc in one bit of the stored CRC.
INSTANTIATE_TEST_SUITE_P(
    Headers, ParseGzipHeaderTest,
    ::testing::Values(
        // gzip.compress(b"hello", mtime=0)
        HeaderCase{"PythonPlain",
                   Joined({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03}, kHelloData),
                   0, GzipHeader{0, 10, std::nullopt}},
        // gzip.GzipFile(filename="a.txt", mtime=0): FNAME
        HeaderCase{"PythonWithName",
                   Joined({0x1F, 0x8B, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF, 'a', '.',
                           't', 'x', 't', 0x00},
                          kHelloData),
                   0, GzipHeader{0, 16, "a.txt"}},
        HeaderCase{"AfterOtherBytes",
                   Joined({0x00, 0x1F, 0x1F, 0x8B, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF,
                           'b', 0x00},
                          kHelloData),
                   2, GzipHeader{2, 14, "b"}},
        HeaderCase{"EmptyName",
                   {0x1F, 0x8B, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x03},
                   0,
                   GzipHeader{0, 11, ""}},
        HeaderCase{"Extra",
                   {0x1F, 0x8B, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 'A',
                    'B', 0x00, 0x03},
                   0,
                   GzipHeader{0, 15, std::nullopt}},
        HeaderCase{
            "Comment",
            {0x1F, 0x8B, 0x08, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 'h', 'i', 0x00, 0x03},
            0,
            GzipHeader{0, 13, std::nullopt}},
        HeaderCase{"HeaderCrc",
                   {0x1F, 0x8B, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x90, 0xC9, 0x03},
                   0,
                   GzipHeader{0, 12, std::nullopt}},
        // FEXTRA, FNAME, FCOMMENT and FHCRC, in that order.
        HeaderCase{"EveryField",
                   {0x1F, 0x8B, 0x08, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x02,
                    0x00, 0xAA, 0xBB, 'n',  0x00, 'c',  0x00, 0x55, 0x48, 0x03},
                   0,
                   GzipHeader{0, 20, "n"}},
        HeaderCase{"WrongHeaderCrc",
                   {0x1F, 0x8B, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x91, 0xC9, 0x03},
                   0,
                   std::nullopt},
        HeaderCase{"ReservedFlag",
                   {0x1F, 0x8B, 0x08, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03},
                   0,
                   std::nullopt},
        HeaderCase{"NotDeflate",
                   {0x1F, 0x8B, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03},
                   0,
                   std::nullopt},
        HeaderCase{"OtherMagic",
                   {0x1F, 0x8C, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03},
                   0,
                   std::nullopt},
        HeaderCase{"CutInsideFixedPart",
                   {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                   0,
                   std::nullopt},
        // The fixed part alone is a header; its data are not looked at.
        HeaderCase{"FixedPartAlone",
                   {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},
                   0,
                   GzipHeader{0, 10, std::nullopt}},
        HeaderCase{"ExtraPastTheEnd",
                   {0x1F, 0x8B, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x05, 0x00, 'A'},
                   0,
                   std::nullopt},
        HeaderCase{"ExtraLengthCut",
                   {0x1F, 0x8B, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x05},
                   0,
                   std::nullopt},
        HeaderCase{"NameWithoutZero",
                   {0x1F, 0x8B, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 'a', 'b'},
                   0,
                   std::nullopt},
        HeaderCase{"CommentWithoutZero",
                   {0x1F, 0x8B, 0x08, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 'a', 'b'},
                   0,
                   std::nullopt},
        HeaderCase{"HeaderCrcCut",
                   {0x1F, 0x8B, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x90},
                   0,
                   std::nullopt}),
    [](const ::testing::TestParamInfo<HeaderCase>& each) { return each.param.name; });

struct TrailerCase {
  const char* name;
  Bytes bytes;
  // The position just past the deflate data, where the trailer begins; the caller must know it, as
  // it is not searched for.
  std::uint64_t dataEnd;
  std::optional<GzipTrailer> expected;
};

class ReadGzipTrailerTest : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(ReadGzipTrailerTest, ReadsCrcAndIsize) {
  const TrailerCase& trailer = GetParam();
  EXPECT_EQ(ReadGzipTrailer(trailer.bytes, trailer.dataEnd), trailer.expected);
}

// An expected trailer holds the data's end, the member's end, the CRC-32 and the size. The end is
// always eight bytes on: 17 + 8 = 25 for Python's member. Both values are little-endian, so 01 02
// 03 04 reads as 0x04030201. One byte short of eight is already no trailer.
INSTANTIATE_TEST_SUITE_P(
    Trailers, ReadGzipTrailerTest,
    ::testing::Values(
        // Python's member of "hello": its data end 7 bytes after the header.
        TrailerCase{
            "Python",
            Joined({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03}, kHelloData), 17,
            GzipTrailer{17, 25, 0x3610A686, 5}},
        TrailerCase{"BytesAfterIt",
                    {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x8B},
                    0,
                    GzipTrailer{0, 8, 0x04030201, 0xFFFFFFFF}},
        TrailerCase{"CutShort", {0x86, 0xA6, 0x10, 0x36, 0x05, 0x00, 0x00}, 0, std::nullopt},
        TrailerCase{"NothingAfterTheData", {0x03, 0x00}, 2, std::nullopt}),
    [](const ::testing::TestParamInfo<TrailerCase>& each) { return each.param.name; });

// However the questions come, up or down the bytes, each answer is memchr's.
TEST(ZeroFinderTest, FindsWhatASearchFromEachPositionFinds) {
  // The zeros are at 1, 5, 6 and 11: one pair side by side, and none after 11, so a search from 12
  // or 13 finds nothing.
  const Bytes bytes = {'a', 0, 'b', 'c', 'd', 0, 0, 'e', 'f', 'g', 'h', 0, 'i', 'j'};
  // Each position from 0 to 13 is asked at least once, in jumps both ways. Position 2 comes again
  // at the end, after questions further on, and must still give 5.
  const std::vector<std::size_t> questions = {4, 3, 2, 6, 1, 0, 5, 7, 12, 8, 13, 11, 10, 9, 2};
  // One finder answers all the questions, so whatever it keeps from an earlier one is put to the
  // test by the next.
  ZeroFinder zeros(bytes);
  for (const std::size_t from : questions) {
    const void* zero = std::memchr(bytes.data() + from, 0, bytes.size() - from);
    // Where no zero follows, the expected answer is the size of the bytes, here 14, one past the
    // last position.
    const std::uint64_t expected =
        zero == nullptr
            ? bytes.size()
            : static_cast<std::uint64_t>(static_cast<const unsigned char*>(zero) - bytes.data());
    EXPECT_EQ(zeros.From(from), expected) << "from " << from;
  }
}

}  // namespace
}  // namespace vellox
