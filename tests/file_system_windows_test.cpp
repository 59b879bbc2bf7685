// The Windows layer, run for real under Wine.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert/file_system.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

TEST(WindowsFileSystemTest, HeldInputRefusesWritersAndDeletionWithASharingViolation) {
  testing::TempDir dir;
  const std::string path = dir.Path("in.dat");
  testing::WriteBytes(path, testing::RandomData(100));
  {
    const auto input = NativeFileSystem().OpenInputFile(path.c_str());
    ASSERT_NE(input, nullptr);
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
  }
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(WindowsFileSystemTest, OutputIsOpenForOtherWritersButNotReaders) {
  testing::TempDir dir;
  const std::string path = dir.Path("out.bin");
  const auto output = NativeFileSystem().OpenOutputFile(path.c_str());
  ASSERT_NE(output, nullptr);
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
}

// Another program reads the file and lets others delete it but not write it: the run
// cannot open it, so the file is not the run's to delete.
TEST(WindowsFileSystemTest, OutputHeldByAnotherReaderIsNeverDeleted) {
  testing::TempDir dir;
  const std::string input = dir.Path("in.dat");
  const std::string held = dir.Path("held.dat");
  // A valid zlib stream is needed here: Expand checks the header before it opens the output, and a
  // bad one would end the run earlier with another outcome.
  testing::WriteBytes(input, testing::ZlibCompress(testing::MixedData(1000)));
  testing::WriteBytes(held, {'k', 'e', 'e', 'p'});
  // Without FILE_SHARE_WRITE the run's open for writing is refused. FILE_SHARE_DELETE is granted
  // so that a mistaken DeleteFileA would succeed and be caught by the last check, not masked by a
  // sharing violation.
  HANDLE reader = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              /*security=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              /*templateFile=*/nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  testing::ExpectEachModeEndsWith(input, held, ConversionOutcome::WriterFailed,
                                  {held, texts::kCaptionCreateFailed, MessageStyle::Warning});
  // Closed before the file is read back, so that a deletion requested while the reader was open
  // has taken effect by then and cannot go unnoticed.
  CloseHandle(reader);
  EXPECT_EQ(testing::ReadBytes(held), (testing::Bytes{'k', 'e', 'e', 'p'}));
}

// A 32-bit process has no room for one view of 3.5 GiB, though the size test lets the file
// through. The file is sparse and never read, so this costs nothing.
TEST(WindowsFileSystemTest, FileTooLargeToMapCannotBeRead) {
  testing::TempDir dir;
  const std::string input = dir.Path("large.dat");
  const std::string output = dir.Path("out.bin");
  // 3,758,096,384 bytes, less than 4 GiB: the length still fits a 32-bit SIZE_T, so it is the view
  // that fails and not the size test.
  constexpr std::uint64_t kSize = 0xE0000000;
  testing::WriteSparseFile(input, kSize);
  testing::ExpectEachModeEndsWith(input, output, ConversionOutcome::ReadFailed,
                                  {input, texts::kCaptionReadFailed, MessageStyle::Warning});
  // The input is mapped before the output is opened, so a failed mapping must leave no output
  // behind.
  EXPECT_FALSE(testing::Exists(output));
  EXPECT_EQ(std::filesystem::file_size(input), kSize);
}

// The expected bytes are written as escapes, so the comparison does not depend on the encoding in
// which this source is saved or compiled.
TEST(WindowsTextsTest, JapaneseTextsAreShiftJis) {
  // "完了しました" and "エラー" in code page 932.
  EXPECT_STREQ(texts::kTextCompleted, "\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd");
  EXPECT_STREQ(texts::kCaptionError, "\x83\x47\x83\x89\x81\x5b");
}

}  // namespace
}  // namespace vellox
