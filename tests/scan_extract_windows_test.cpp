// Extraction on Windows: separators in paths of the ANSI code page, run under Wine.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/file_system.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

// "表" in code page 932 is 0x95 0x5C: its second byte is a backslash.
constexpr char kTableKanji[] = "\x95\x5C";

TEST(WindowsOutputFolderTest, PathInFolderJoinsWithOneSeparator) {
  EXPECT_EQ(PathInFolder("out", "00000010.bin"), "out\\00000010.bin");
  EXPECT_EQ(PathInFolder("out\\", "00000010.bin"), "out\\00000010.bin");
  EXPECT_EQ(PathInFolder("out/", "00000010.bin"), "out/00000010.bin");
  EXPECT_EQ(PathInFolder("C:", "00000010.bin"), "C:00000010.bin");
  const std::string kanjiFolder = std::string("out\\") + kTableKanji;
  EXPECT_EQ(PathInFolder(kanjiFolder, "00000010.bin"), kanjiFolder + "\\00000010.bin");
}

// The names in `folder`, as the ANSI functions give them.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

TEST(WindowsOutputFolderTest, CreatesFoldersNamedWithADoubleByteCharacter) {
  ASSERT_EQ(GetACP(), 932u) << "the tests run with the Japanese code page";
  testing::TempDir dir;
  const std::string root = dir.Root().string();
  const std::string folder = root + "\\" + kTableKanji + "\\sub";
  EXPECT_TRUE(NativeFileSystem().CreateFolders(folder.c_str()));
  EXPECT_NE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(NamesIn(root), std::vector<std::string>{kTableKanji});
  EXPECT_EQ(NamesIn(root + "\\" + kTableKanji), std::vector<std::string>{"sub"});
}

}  // namespace
}  // namespace vellox
