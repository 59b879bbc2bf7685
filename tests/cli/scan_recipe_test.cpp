// `vellox scan --recipe`: the settings that reproduce each complete stream.
#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

#include "core/formats/deflate_padding.h"
#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::Bytes;

class ScanRecipeTest : public ::testing::Test {
 protected:
  // Writes one file of four zlib streams made from the same data: two with known settings, one
  // padded and one damaged.
  ScanRecipeTest() {
    const Bytes data = testing::SampleText(6000, 1);
    // Level, memory level, window bits and strategy, in the order in which a recipe prints them:
    // 9/8/15/default.
    const Bytes first = testing::DeflatedWith(data, {9, 8, 15, Z_DEFAULT_STRATEGY});
    const Bytes second = testing::DeflatedWith(data, {4, 3, 11, Z_FILTERED});
    // Seven bytes longer but still complete: a stream that no settings reproduce, which gives
    // recipe=none.
    const std::optional<Bytes> padded = PadZlibStream(first, first.size() + 7);
    Bytes damaged = first;
    damaged.back() ^= 1;  // a wrong Adler-32
    Bytes file = {0x00};
    for (const Bytes& stream : {first, second, *padded, damaged})
      file.insert(file.end(), stream.begin(), stream.end());
    testing::WriteBytes(input_, file);
  }

  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
};

TEST_F(ScanRecipeTest, TextNamesTheSettingsOrNone) {
  const testing::CapturedRun run =
      testing::RunCaptured({"scan", "--recipe", "--damaged", input_.c_str()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> recipes;
  // The recipe comes last on its line, so it runs up to the newline.
  for (std::size_t at = run.out.find("recipe="); at != std::string::npos;
       at = run.out.find("recipe=", at + 1)) {
    recipes.push_back(run.out.substr(at, run.out.find('\n', at) - at));
  }
  // Three recipes for four streams: the damaged one has none, and its line ends with the reason.
  EXPECT_EQ(recipes, (std::vector<std::string>{"recipe=9/8/15/default", "recipe=4/3/11/filtered",
                                               "recipe=none"}))
      << run.out;
  EXPECT_NE(run.out.find("damaged: incorrect data check\n"), std::string::npos) << run.out;
}

TEST_F(ScanRecipeTest, JsonCarriesTheKeyOnlyWhenAsked) {
  const testing::CapturedRun asked =
      testing::RunCaptured({"scan", "--recipe", "--json", "--damaged", input_.c_str()});
  // In JSON the string "none" means that a complete stream matched no settings, while null marks
  // the damaged stream, which gets no recipe.
  EXPECT_NE(asked.out.find("\"recipe\":\"9/8/15/default\"}"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("\"recipe\":\"none\"}"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("\"damaged\":\"incorrect data check\",\"recipe\":null}"),
            std::string::npos)
      << asked.out;
  const testing::CapturedRun plain = testing::RunCaptured({"scan", "--json", input_.c_str()});
  EXPECT_EQ(plain.out.find("recipe"), std::string::npos) << plain.out;
  // The brace right after the damage shows that no key follows it.
  EXPECT_NE(plain.out.find("\"damaged\":null}"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace vellox
