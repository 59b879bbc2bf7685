#include "core/formats/hex_offset.h"

#include <gtest/gtest.h>

namespace vellox {
namespace {

struct OffsetCase {
  const char* text;
  std::optional<std::uint32_t> value;  // none: the text is refused
};

class ParseHexOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ParseHexOffsetTest, GivesTheValueOrNone) {
  EXPECT_EQ(ParseHexOffset(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHexOffsetTest,
    ::testing::Values(OffsetCase{"00007EDB", 0x7EDB}, OffsetCase{"00007edb", 0x7EDB},
                      OffsetCase{"00000000", 0}, OffsetCase{"12345678", 0x12345678},
                      OffsetCase{"DEADbeef", 0xDEADBEEF}, OffsetCase{"FFFFFFFE", 0xFFFFFFFE},
                      // The largest value is a value like any other, not a failure.
                      OffsetCase{"FFFFFFFF", 0xFFFFFFFF},
                      // Only the first eight bytes count; the command rejects longer texts.
                      OffsetCase{"00007EDBzz", 0x7EDB},
                      // Too short: the terminating NUL is a non-digit.
                      OffsetCase{"", std::nullopt}, OffsetCase{"7EDB", std::nullopt},
                      OffsetCase{"0007EDB", std::nullopt},
                      // Non-digits in either place of a pair.
                      OffsetCase{"0x007EDB", std::nullopt}, OffsetCase{" 0007EDB", std::nullopt},
                      OffsetCase{"0000GEDB", std::nullopt}, OffsetCase{"0000EGDB", std::nullopt},
                      OffsetCase{"+0007EDB", std::nullopt}, OffsetCase{"00007ED ", std::nullopt},
                      OffsetCase{"0000/EDB", std::nullopt}, OffsetCase{"0000:EDB", std::nullopt},
                      OffsetCase{"0000@EDB", std::nullopt}, OffsetCase{"0000`EDB", std::nullopt},
                      // Bytes of 0x80 and above, e.g. a double-byte character.
                      OffsetCase{"0000\x82\x4f\x82\x50", std::nullopt}));

TEST(ParseHexOffsetTest, NeverReadsPastAShortText) {
  // Each pair is checked before the next is read, so a buffer holding only "0" and its
  // NUL is enough.
  const char shortText[2] = {'0', '\0'};
  EXPECT_EQ(ParseHexOffset(shortText), std::nullopt);
}

struct FormatCase {
  std::uint64_t offset;
  const char* text;
};

class FormatHexOffsetTest : public ::testing::TestWithParam<FormatCase> {};

// Eight digits up to the last offset below 4 GiB, sixteen from 4 GiB up.
TEST_P(FormatHexOffsetTest, WritesEightDigitsBelowFourGiBAndSixteenFromThere) {
  EXPECT_EQ(FormatHexOffset(GetParam().offset), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Offsets, FormatHexOffsetTest,
                         ::testing::Values(FormatCase{0, "00000000"},
                                           FormatCase{0x7EDB, "00007EDB"},
                                           FormatCase{0xFFFFFFFF, "FFFFFFFF"},
                                           FormatCase{0x100000000, "0000000100000000"},
                                           FormatCase{0x100000064, "0000000100000064"},
                                           FormatCase{UINT64_MAX, "FFFFFFFFFFFFFFFF"}));

TEST(FormatHexOffsetTest, EightDigitsReadBackAsTheOffset) {
  for (const std::uint32_t offset : {0u, 0x7EDBu, 0xABCDEF01u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ParseHexOffset(FormatHexOffset(offset).c_str()), offset);
  }
}

}  // namespace
}  // namespace vellox
