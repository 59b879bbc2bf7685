// CreateReplacement: a new file beside another that its commit moves over it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/file_system.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::WriteBytes;

class FileReplacementTest : public ::testing::Test {
 protected:
  FileReplacementTest() { WriteBytes(target_, old_); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Root()))
      names.push_back(entry.path().filename().string());
    // The directory iterator gives names in no set order, so they are sorted to compare as a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  void WriteNew(OutputFile& output) const {
    // Write returns an error that is false on success. A failed assertion here ends only this
    // helper, not the test that called it.
    ASSERT_FALSE(output.Write(new_.data(), static_cast<std::uint32_t>(new_.size())));
  }

  // Must stay declared before target_, whose initializer calls dir_.Path().
  testing::TempDir dir_;
  std::string target_ = dir_.Path("game.dat");
  Bytes old_ = Bytes(3000, 'o');
  // Shorter than old_ (100 bytes against 3000), so old bytes left behind the new ones would fail
  // the comparison.
  Bytes new_ = Bytes(100, 'n');
};

TEST_F(FileReplacementTest, CommitPutsTheNewFileInThePlaceOfTheOld) {
  FileResult<OutputFile> output = NativeFileSystem().CreateReplacement(target_.c_str());
  ASSERT_TRUE(output);
  // The new file stands beside the old one (on POSIX it may have no name yet).
  EXPECT_EQ(Entries().front(), "game.dat");
  EXPECT_EQ(ReadBytes(target_), old_);
  WriteNew(*output);
  EXPECT_FALSE(output->Commit());
  // Assigning an error drops the held OutputFile, so the checks below see what remains after its
  // destructor.
  output = FileError{FileFailure::CannotWrite};
  EXPECT_EQ(ReadBytes(target_), new_);
  EXPECT_EQ(Entries(), std::vector<std::string>{"game.dat"});
}

TEST_F(FileReplacementTest, WithoutACommitTheOldFileStaysAndTheNewOneGoes) {
  {
    // The inner scope destroys the output uncommitted before the folder is checked.
    FileResult<OutputFile> output = NativeFileSystem().CreateReplacement(target_.c_str());
    ASSERT_TRUE(output);
    WriteNew(*output);
  }
  EXPECT_EQ(ReadBytes(target_), old_);
  EXPECT_EQ(Entries(), std::vector<std::string>{"game.dat"});
}

TEST_F(FileReplacementTest, AFileThatCannotBeReplacedGivesCannotCreate) {
  // First a folder that does not exist, then an existing folder with no file to replace.
  for (const std::string& path : {dir_.Path("missing/game.dat"), dir_.Path("missing.dat")}) {
    const FileResult<OutputFile> output = NativeFileSystem().CreateReplacement(path.c_str());
    ASSERT_FALSE(output) << path;
    EXPECT_EQ(output.Error().failure, FileFailure::CannotCreate) << path;
  }
  // The refused missing.dat must not have been created either.
  EXPECT_EQ(Entries(), std::vector<std::string>{"game.dat"});
}

}  // namespace
}  // namespace vellox
