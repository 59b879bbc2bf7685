/*
 * Checks that DeriveOutputName adds ".log" to the input as it stands, whatever extension or
 * separator ends it, and shortens only inputs too long to leave room for the suffix.
 */
#include "ui/output_name.h"

#include <gtest/gtest.h>

namespace vellox::ui {
namespace {

struct NameCase {
  std::string input;
  std::string expected;
};

TEST(DeriveOutputName, AppendsLogAndNothingElse) {
  const std::string longest(515, 'a');
  const std::vector<NameCase> cases = {
      {"D:\\in\\data.bin", "D:\\in\\data.bin.log"},
      {"D:\\in\\data", "D:\\in\\data.log"},
      {"D:\\in", "D:\\in.log"},  // a folder
      {"D:\\in\\", "D:\\in\\.log"},
      {"D:\\x.log", "D:\\x.log.log"},
      {"D:\\archive.tar.gz", "D:\\archive.tar.gz.log"},
      {"D:\\in.dir\\data", "D:\\in.dir\\data.log"},
      {"", ".log"},
      {longest, longest + ".log"},        // at the limit: kept whole, 519 bytes
      {longest + "b", longest + ".log"},  // one over: cut to 515
      {longest + std::string(400, 'c'), longest + ".log"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(DeriveOutputName(c.input), c.expected) << c.input.substr(0, 40);
  }
  // States the limit as a plain number: 516 bytes go in, 515 are kept, and the suffix adds four.
  EXPECT_EQ(DeriveOutputName(longest + "b").size(), 519u);
}

}  // namespace
}  // namespace vellox::ui
