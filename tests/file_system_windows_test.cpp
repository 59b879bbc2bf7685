// The Windows layer, run for real under Wine.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "convert/file_system.h"
#include "res/message_texts.h"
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

TEST(WindowsTextsTest, JapaneseTextsAreShiftJis) {
  // "完了しました" and "エラー" in code page 932.
  EXPECT_STREQ(texts::kTextCompleted, "\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd");
  EXPECT_STREQ(texts::kCaptionError, "\x83\x47\x83\x89\x81\x5b");
}

}  // namespace
}  // namespace vellox
