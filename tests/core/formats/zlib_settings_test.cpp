#include "core/formats/zlib_settings.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "core/formats/deflate_padding.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::DeflatedWith;
using testing::SampleText;

// Streams of every level, the extreme and usual memLevels, windowBits 9 to 15 and every
// strategy.
const ZlibSettings kMadeWith[] = {
    {6, 8, 15, Z_DEFAULT_STRATEGY}, {9, 9, 15, Z_DEFAULT_STRATEGY},
    {0, 8, 15, Z_DEFAULT_STRATEGY}, {1, 8, 15, Z_DEFAULT_STRATEGY},
    {2, 3, 14, Z_DEFAULT_STRATEGY}, {3, 8, 13, Z_FIXED},
    {4, 1, 12, Z_FILTERED},         {5, 9, 11, Z_DEFAULT_STRATEGY},
    {7, 2, 10, Z_FILTERED},         {8, 5, 9, Z_DEFAULT_STRATEGY},
    {6, 9, 15, Z_FILTERED},         {9, 8, 12, Z_FIXED},
    {6, 8, 15, Z_HUFFMAN_ONLY},     {6, 4, 11, Z_RLE},
    {0, 1, 9, Z_DEFAULT_STRATEGY},  {9, 1, 9, Z_DEFAULT_STRATEGY},
};

class RecipeTest : public ::testing::TestWithParam<ZlibSettings> {};

TEST_P(RecipeTest, FindsSettingsThatGiveTheStreamBackByteForByte) {
  for (const Bytes& data : {SampleText(70000, 3), Bytes{}}) {
    const Bytes stream = DeflatedWith(data, GetParam());
    const std::optional<ZlibSettings> recipe = FindZlibRecipe(stream);
    ASSERT_TRUE(recipe) << FormatZlibSettings(GetParam()) << " of " << data.size() << " bytes";
    EXPECT_EQ(DeflatedWith(data, *recipe), stream) << FormatZlibSettings(*recipe);
    EXPECT_EQ(recipe->windowBits, GetParam().windowBits);
  }
}

std::string CaseName(const ::testing::TestParamInfo<ZlibSettings>& param) {
  return testing::TestName(param.param);
}

INSTANTIATE_TEST_SUITE_P(EverySetting, RecipeTest, ::testing::ValuesIn(kMadeWith), CaseName);

// Where several settings reproduce a stream, the usual memLevel comes first.
TEST(RecipeTest, UsualSettingsAreNamedAsTheyWere) {
  const Bytes data = SampleText(70000, 4);
  for (const ZlibSettings settings :
       {ZlibSettings{6, 8, 15, Z_DEFAULT_STRATEGY}, ZlibSettings{9, 8, 15, Z_FILTERED}}) {
    EXPECT_EQ(FindZlibRecipe(DeflatedWith(data, settings)), settings)
        << FormatZlibSettings(settings);
  }
}

TEST(RecipeTest, StreamsThatZlibDoesNotMakeHaveNone) {
  const Bytes data = SampleText(20000, 5);
  const Bytes zlibMade = DeflatedWith(data, {6, 8, 15, Z_DEFAULT_STRATEGY});
  const std::optional<Bytes> padded = PadZlibStream(zlibMade, zlibMade.size() + 5);
  ASSERT_TRUE(padded);
  Bytes otherHint = zlibMade;  // level hint 3 (7 to 9) on a level 6 stream, check bits fixed
  otherHint[1] = 0xDA;
  Bytes tinyWindow = {0x08, 0x1D, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};  // a 256-byte window
  const Bytes withDictionary = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
  for (const Bytes& stream : {*padded, otherHint, tinyWindow, withDictionary})
    EXPECT_FALSE(FindZlibRecipe(stream));
}

// The stream for the new data comes from a deflater branched off where the data first
// differs; it must be what deflating the data afresh gives.
TEST(RecipeTest, TheRecipesStreamOfNewDataIsZlibsOwn) {
  const Bytes old = SampleText(60000, 6);
  const auto cut = [&](std::size_t from, std::size_t count) {
    Bytes data = old;
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(from + count));
    return data;
  };
  Bytes editedFirst = old;
  editedFirst[0] = '#';
  Bytes editedMiddle = old;
  editedMiddle[30000] = '#';
  Bytes longer = old;
  longer.insert(longer.end(), old.begin(), old.begin() + 5000);
  const Bytes edits[] = {editedFirst, editedMiddle, cut(59000, 1000), cut(100, 16384), longer, {}};
  for (const ZlibSettings settings :
       {ZlibSettings{6, 8, 15, Z_DEFAULT_STRATEGY}, ZlibSettings{9, 2, 11, Z_FILTERED},
        ZlibSettings{0, 8, 15, Z_DEFAULT_STRATEGY}}) {
    const Bytes stream = DeflatedWith(old, settings);
    for (const Bytes& data : edits) {
      const RecipeAndStream found = FindZlibRecipeFor(stream, data);
      ASSERT_TRUE(found.recipe) << FormatZlibSettings(settings);
      ASSERT_TRUE(found.dataStream) << FormatZlibSettings(settings);
      EXPECT_EQ(*found.dataStream, DeflatedWith(data, *found.recipe))
          << FormatZlibSettings(settings) << ", " << data.size() << " bytes";
    }
  }
}

TEST(RecipeTest, FormatsLevelMemLevelWindowBitsAndStrategy) {
  const std::pair<ZlibSettings, const char*> cases[] = {
      {{6, 8, 15, Z_DEFAULT_STRATEGY}, "6/8/15/default"},
      {{9, 9, 12, Z_FILTERED}, "9/9/12/filtered"},
      {{1, 1, 9, Z_HUFFMAN_ONLY}, "1/1/9/huffman"},
      {{3, 7, 10, Z_RLE}, "3/7/10/rle"},
      {{0, 2, 11, Z_FIXED}, "0/2/11/fixed"}};
  for (const auto& [settings, text] : cases) EXPECT_EQ(FormatZlibSettings(settings), text);
}

}  // namespace
}  // namespace vellox
