// Effects both file layers must share.
#include "convert/file_system.h"

#include <gtest/gtest.h>

#include "convert/mapped_input_file.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;

// Takes the native file system through opening, writing, deleting and mapping one file in a
// temporary folder. Deletion returns nothing, so its effect is judged by whether the file still
// exists and what it holds. Inputs and outputs are held by the returned objects, and several tests
// use an inner block to let go of them before reading the file back. path_ is built from dir_, so
// their order matters.
class FileSystemTest : public ::testing::Test {
 protected:
  FileSystem& files_ = NativeFileSystem();
  testing::TempDir dir_;
  std::string path_ = dir_.Path("file.dat");
};

TEST_F(FileSystemTest, HeldInputCannotBeOpenedForOutputOrDeleted) {
  const Bytes content = testing::RandomData(5000);
  testing::WriteBytes(path_, content);
  {
    const auto input = files_.OpenInputFile(path_.c_str());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(files_.OpenOutputFile(path_.c_str()), nullptr);
    files_.DeleteOutputFile(path_.c_str());
    // Others may still read it.
    EXPECT_NE(files_.OpenInputFile(path_.c_str()), nullptr);
  }
  EXPECT_EQ(testing::ReadBytes(path_), content);
  // The same call now succeeds, which shows that the refusals came from the hold and not from the
  // path.
  EXPECT_NE(files_.OpenOutputFile(path_.c_str()), nullptr);
}

TEST_F(FileSystemTest, InputSizeIsTheFilesLength) {
  testing::WriteBytes(path_, testing::RandomData(12345));
  const auto input = files_.OpenInputFile(path_.c_str());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Size(), std::optional<std::uint64_t>(12345));
}

TEST_F(FileSystemTest, FolderIsNeitherInputNorOutput) {
  EXPECT_EQ(files_.OpenInputFile(dir_.Path("").c_str()), nullptr);
  EXPECT_EQ(files_.OpenOutputFile(dir_.Path("").c_str()), nullptr);
  files_.DeleteOutputFile(dir_.Root().string().c_str());
  EXPECT_TRUE(testing::Exists(dir_.Root().string()));
}

TEST_F(FileSystemTest, OutputIsWrittenFromItsFirstByteAndCutAtTheEnd) {
  testing::WriteBytes(path_, testing::RandomData(1000));
  {
    const auto output = files_.OpenOutputFile(path_.c_str());
    ASSERT_NE(output, nullptr);
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_TRUE(output->Write(bytes, 3));
    // Three bytes were written over a file of 1000; if opening kept the old length, 997 old bytes
    // would follow them without this call.
    ASSERT_TRUE(output->EndAtCurrentPosition());
  }
  EXPECT_EQ(testing::ReadBytes(path_), (Bytes{1, 2, 3}));
}

TEST_F(FileSystemTest, DeletionRemovesAWritableFile) {
  testing::WriteBytes(path_, {1});
  files_.DeleteOutputFile(path_.c_str());
  EXPECT_FALSE(testing::Exists(path_));
  files_.DeleteOutputFile(path_.c_str());  // already gone: silently nothing
  files_.DeleteOutputFile("");
}

TEST_F(FileSystemTest, ReadOnlyFileIsNeverDeleted) {
  testing::WriteBytes(path_, {4, 5, 6});
  // On POSIX, removing a file depends on the rights to its folder, so a plain unlink would succeed
  // here; the layer has to look at the file's own write bits. On Windows these permissions become
  // the read-only attribute.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  files_.DeleteOutputFile(path_.c_str());
  EXPECT_EQ(testing::ReadBytes(path_), (Bytes{4, 5, 6}));
}

TEST_F(FileSystemTest, MappingShowsTheWholeFile) {
  // 70000 bytes are 17 pages of 4096 and 368 bytes more, so the length checked below must be the
  // file's own and not one rounded up to whole pages.
  const Bytes content = testing::RandomData(70000);
  testing::WriteBytes(path_, content);
  const auto input = files_.OpenInputFile(path_.c_str());
  ASSERT_NE(input, nullptr);
  MappedInputFile mapping;
  ASSERT_EQ(mapping.Map(files_, *input, 0, 0, kPageReadOnly, kFileMapRead), 0);
  ASSERT_NE(mapping.BaseAddress(), nullptr);
  EXPECT_EQ(mapping.Length(), content.size());
  EXPECT_TRUE(std::equal(content.begin(), content.end(), mapping.BaseAddress()));
  EXPECT_FALSE(mapping.Lost());
  mapping.Unmap();
  EXPECT_EQ(mapping.BaseAddress(), nullptr);
  EXPECT_EQ(mapping.Length(), 0u);
  // A second Unmap, with nothing mapped any more, must be harmless.
  mapping.Unmap();
}

TEST_F(FileSystemTest, EmptyFileCannotBeMapped) {
  testing::WriteBytes(path_, {});
  const auto input = files_.OpenInputFile(path_.c_str());
  // Opening an empty file works; the failure belongs to Map, as neither system maps a file of
  // length zero. Map reports it by a value other than 0 and leaves the base address null.
  ASSERT_NE(input, nullptr);
  MappedInputFile mapping;
  EXPECT_NE(mapping.Map(files_, *input, 0, 0, kPageReadOnly, kFileMapRead), 0);
  EXPECT_EQ(mapping.BaseAddress(), nullptr);
}

}  // namespace
}  // namespace vellox
