// What both folder layers must do for extraction.
#include "convert/output_folder.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

// googletest builds a new fixture object for each test, so none sees the files of another.
class OutputFolderTest : public ::testing::Test {
 protected:
  static bool IsFolder(const std::string& path) { return std::filesystem::is_directory(path); }
  testing::TempDir dir_;
};

TEST_F(OutputFolderTest, CreatesTheFolderAndEachMissingOneAbove) {
  const std::string deep = dir_.Path("a/b/c");
  EXPECT_TRUE(CreateFolders(deep.c_str()));
  EXPECT_TRUE(IsFolder(deep));
  // Already there: nothing to do, and still a success.
  EXPECT_TRUE(CreateFolders(deep.c_str()));
  // A trailing slash names the same folder and is no error.
  EXPECT_TRUE(CreateFolders(dir_.Path("a/").c_str()));
}

TEST_F(OutputFolderTest, FileInTheWayFails) {
  testing::WriteBytes(dir_.Path("file"), {1, 2, 3});
  EXPECT_FALSE(CreateFolders(dir_.Path("file").c_str()));
  // Here the file stands where a parent folder would have to be.
  EXPECT_FALSE(CreateFolders(dir_.Path("file/below").c_str()));
  EXPECT_FALSE(CreateFolders(""));
  // The failed calls must leave the file in the way with its bytes unchanged.
  EXPECT_EQ(testing::ReadBytes(dir_.Path("file")), (testing::Bytes{1, 2, 3}));
}

TEST_F(OutputFolderTest, AnythingAtThePathExists) {
  testing::WriteBytes(dir_.Path("file"), {});
  EXPECT_TRUE(PathExists(dir_.Path("file").c_str()));
  EXPECT_TRUE(PathExists(dir_.Root().string().c_str()));
  EXPECT_FALSE(PathExists(dir_.Path("missing").c_str()));
  // A missing parent is answered with false as well.
  EXPECT_FALSE(PathExists(dir_.Path("missing/file").c_str()));
}

TEST_F(OutputFolderTest, PathInFolderNamesAFileInsideIt) {
  ASSERT_TRUE(CreateFolders(dir_.Path("out").c_str()));
  // Both spellings of the folder must lead to the same file, with or without the closing slash.
  for (const std::string& folder : {dir_.Path("out"), dir_.Path("out/")}) {
    const std::string path = PathInFolder(folder, "00000010.bin");
    testing::WriteBytes(path, {7});
    // Read back through a path built separately, so a wrongly joined `path` cannot confirm itself.
    EXPECT_EQ(testing::ReadBytes(dir_.Path("out/00000010.bin")), testing::Bytes{7}) << path;
    // Removed so that the second round cannot pass on the file left by the first.
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace vellox
