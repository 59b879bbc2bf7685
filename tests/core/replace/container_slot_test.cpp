// The fields a replacement writes beside its slot: their bytes, and the check that keeps
// a damaged archive's records from landing in the stream or on each other.
#include "core/replace/container_slot.h"

#include <gtest/gtest.h>

namespace vellox {
namespace {

TEST(FieldBytesTest, WritesEachKindLittleEndian) {
  EXPECT_EQ(FieldBytes(FieldKind::Crc32, 0x12345678, 9),
            (std::vector<unsigned char>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(FieldBytes(FieldKind::Size32, 0, 0x1'0000'0102),
            (std::vector<unsigned char>{0x02, 0x01, 0x00, 0x00}));
  EXPECT_EQ(FieldBytes(FieldKind::Size64, 0, 0x1'0000'0102),
            (std::vector<unsigned char>{0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

struct ApartCase {
  const char* name;
  std::vector<ContainerField> fields;
  bool apart;
};

// A slot of bytes 100 to 199 in a file of 300.
const ApartCase kApartCases[] = {
    {"TrailerAfterTheSlot", {{200, FieldKind::Crc32}, {204, FieldKind::Size32}}, true},
    {"HeaderBeforeAndDirectoryAfter",
     {{14, FieldKind::Crc32}, {22, FieldKind::Size32}, {280, FieldKind::Size64}},
     true},
    {"AtTheFilesEnd", {{292, FieldKind::Size64}}, true},
    {"InsideTheSlot", {{150, FieldKind::Crc32}}, false},
    {"ReachingIntoTheSlot", {{97, FieldKind::Crc32}}, false},
    {"OnEachOther", {{200, FieldKind::Size64}, {204, FieldKind::Crc32}}, false},
    {"PastTheEnd", {{297, FieldKind::Crc32}}, false},
    {"FarPastTheEnd", {{~std::uint64_t{0} - 2, FieldKind::Crc32}}, false},
};

class FieldsApartTest : public ::testing::TestWithParam<ApartCase> {};

TEST_P(FieldsApartTest, EachFieldInsideTheFileAndApart) {
  ContainerSlot slot{100, 100, true, 2, GetParam().fields};
  EXPECT_EQ(FieldsLieApart(slot, 300), GetParam().apart);
}

std::string ApartCaseName(const ::testing::TestParamInfo<ApartCase>& test) {
  return test.param.name;
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldsApartTest, ::testing::ValuesIn(kApartCases), ApartCaseName);

}  // namespace
}  // namespace vellox
