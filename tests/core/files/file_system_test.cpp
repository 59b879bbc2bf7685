// Effects both file layers must share.
#include "core/files/file_system.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;

// Runs the native file layer against real files in a temporary folder and judges it twice: by the
// FileResult each call returns, and by what is on the disk afterwards. GoogleTest builds a new
// fixture for each test, so no test sees another's files. Inputs and outputs hold their file until
// they are destroyed, so the inner braces in the tests decide when a file is let go. An output
// destroyed without Commit is given up, which is why some tests read the disk only after the
// closing brace.
class FileSystemTest : public ::testing::Test {
 protected:
  static bool IsFolder(const std::string& path) { return std::filesystem::is_directory(path); }

  FileSystem& files_ = NativeFileSystem();
  testing::TempDir dir_;
  // Must stay below dir_: members are initialised in declaration order, and this one calls
  // dir_.Path().
  std::string path_ = dir_.Path("file.dat");
};

TEST_F(FileSystemTest, HeldInputCannotBeCreatedAsOutput) {
  const Bytes content = testing::RandomData(5000);
  testing::WriteBytes(path_, content);
  {
    const FileResult<InputFile> input = files_.OpenInput(path_.c_str());
    ASSERT_TRUE(input);
    const FileResult<OutputFile> output = files_.CreateOutput(path_.c_str());
    ASSERT_FALSE(output);
    // The clash with a held input has its own failure value, so a caller can tell it from
    // CannotCreate.
    EXPECT_EQ(output.Error().failure, FileFailure::NamesTheInput);
    // Others may still read it.
    EXPECT_TRUE(files_.OpenInput(path_.c_str()));
  }
  // Read before the next CreateOutput, whose result is dropped uncommitted at the end of its
  // statement; on Windows that removes even a file that was there before.
  EXPECT_EQ(testing::ReadBytes(path_), content);
  EXPECT_TRUE(files_.CreateOutput(path_.c_str()));
}

TEST_F(FileSystemTest, InputSizeIsTheFilesLength) {
  testing::WriteBytes(path_, testing::RandomData(12345));
  const FileResult<InputFile> input = files_.OpenInput(path_.c_str());
  ASSERT_TRUE(input);
  EXPECT_EQ(input->Size(), 12345u);
}

TEST_F(FileSystemTest, MissingInputCarriesTheSystemsReason) {
  const FileResult<InputFile> input = files_.OpenInput(dir_.Path("missing").c_str());
  ASSERT_FALSE(input);
  EXPECT_EQ(input.Error().failure, FileFailure::CannotOpen);
  EXPECT_NE(input.Error().systemCode, 0);
  const std::string reason = SystemErrorText(input.Error().systemCode);
  EXPECT_FALSE(reason.empty());
  // Code 0 means no error, so a different text shows that the reason follows from the code.
  EXPECT_NE(reason, SystemErrorText(0));
}

TEST_F(FileSystemTest, FolderIsNeitherInputNorOutput) {
  const FileResult<InputFile> input = files_.OpenInput(dir_.Path("").c_str());
  ASSERT_FALSE(input);
  EXPECT_EQ(input.Error().failure, FileFailure::CannotOpen);
  const FileResult<OutputFile> output = files_.CreateOutput(dir_.Path("").c_str());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.Error().failure, FileFailure::CannotCreate);
  // The refused CreateOutput must not have removed or replaced the folder.
  EXPECT_TRUE(IsFolder(dir_.Root().string()));
}

TEST_F(FileSystemTest, CommittedOutputIsWrittenFromItsFirstByteAndCutAtTheEnd) {
  // The old content is longer than the new: without the cut at Commit, 997 of these 1000 bytes
  // would remain behind the 3 written.
  testing::WriteBytes(path_, testing::RandomData(1000));
  {
    FileResult<OutputFile> output = files_.CreateOutput(path_.c_str());
    ASSERT_TRUE(output);
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(output->Write(bytes, 3), std::nullopt);
    ASSERT_EQ(output->Commit(), std::nullopt);
  }
  EXPECT_EQ(testing::ReadBytes(path_), (Bytes{1, 2, 3}));
}

TEST_F(FileSystemTest, NewOutputGivenUpIsNotThere) {
  {
    // Never committed, so the closing brace gives it up even though the write succeeded.
    FileResult<OutputFile> output = files_.CreateOutput(path_.c_str());
    ASSERT_TRUE(output);
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(output->Write(bytes, 3), std::nullopt);
  }
  EXPECT_FALSE(testing::Exists(path_));
}

// POSIX refuses to open it; Wine run as root opens it, but the system keeps it on discard.
TEST_F(FileSystemTest, ReadOnlyFileIsNeverRemoved) {
  testing::WriteBytes(path_, {4, 5, 6});
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  { const FileResult<OutputFile> output = files_.CreateOutput(path_.c_str()); }
  EXPECT_EQ(testing::ReadBytes(path_), (Bytes{4, 5, 6}));
}

TEST_F(FileSystemTest, ViewShowsTheWholeFile) {
  // 70000 is not a multiple of the 4096-byte page (17 pages and 368 bytes), so a size rounded to
  // pages would show.
  const Bytes content = testing::RandomData(70000);
  testing::WriteBytes(path_, content);
  FileResult<InputFile> input = files_.OpenInput(path_.c_str());
  ASSERT_TRUE(input);
  const FileResult<InputView> view = input->MapWhole();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Size(), content.size());
  // std::equal takes its length from content alone, so the view's size is compared separately.
  EXPECT_TRUE(std::equal(content.begin(), content.end(), view->Data()));
  EXPECT_FALSE(view->Lost());
}

TEST_F(FileSystemTest, EmptyFileCannotBeMapped) {
  testing::WriteBytes(path_, {});
  FileResult<InputFile> input = files_.OpenInput(path_.c_str());
  // Opening an empty file succeeds; only mapping it fails, since the system maps no zero-length
  // file.
  ASSERT_TRUE(input);
  const FileResult<InputView> view = input->MapWhole();
  ASSERT_FALSE(view);
  EXPECT_EQ(view.Error().failure, FileFailure::CannotRead);
}

TEST_F(FileSystemTest, CreatesTheFolderAndEachMissingOneAbove) {
  const std::string deep = dir_.Path("a/b/c");
  EXPECT_TRUE(files_.CreateFolders(deep.c_str()));
  EXPECT_TRUE(IsFolder(deep));
  // Already there: nothing to do, and still a success.
  EXPECT_TRUE(files_.CreateFolders(deep.c_str()));
  EXPECT_TRUE(files_.CreateFolders(dir_.Path("a/").c_str()));
}

TEST_F(FileSystemTest, FileInTheWayOfAFolderFails) {
  testing::WriteBytes(dir_.Path("file"), {1, 2, 3});
  EXPECT_FALSE(files_.CreateFolders(dir_.Path("file").c_str()));
  // Here the file stands where a parent folder is needed, not at the end of the path.
  EXPECT_FALSE(files_.CreateFolders(dir_.Path("file/below").c_str()));
  EXPECT_FALSE(files_.CreateFolders(""));
  EXPECT_EQ(testing::ReadBytes(dir_.Path("file")), (testing::Bytes{1, 2, 3}));
}

TEST_F(FileSystemTest, AnythingAtThePathExists) {
  testing::WriteBytes(dir_.Path("file"), {});
  EXPECT_TRUE(files_.Exists(dir_.Path("file").c_str()));
  EXPECT_TRUE(files_.Exists(dir_.Root().string().c_str()));
  EXPECT_FALSE(files_.Exists(dir_.Path("missing").c_str()));
  // A missing parent folder also gives a plain false.
  EXPECT_FALSE(files_.Exists(dir_.Path("missing/file").c_str()));
}

TEST_F(FileSystemTest, PathInFolderNamesAFileInsideIt) {
  ASSERT_TRUE(files_.CreateFolders(dir_.Path("out").c_str()));
  for (const std::string& folder : {dir_.Path("out"), dir_.Path("out/")}) {
    // With or without the trailing slash, the result must name the same file, which the fixed path
    // below reads back.
    const std::string path = PathInFolder(folder, "00000010.bin");
    testing::WriteBytes(path, {7});
    EXPECT_EQ(testing::ReadBytes(dir_.Path("out/00000010.bin")), testing::Bytes{7}) << path;
    // Removed so that the second pass cannot succeed on the file left by the first.
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace vellox
