// Extraction on Windows: separators in paths of the ANSI code page, and inputs too large
// for the 32-bit build to map; run under Wine.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "core/files/file_system.h"
#include "res/message_catalog.h"
#include "tests/support/captured_run.h"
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

// Sparse files, so they cost no room: one the address space has no stretch for, and one
// beyond 4 GiB that no SIZE_T can ask a view of. Either gets the same message, not a crash.
TEST(WindowsTooLargeToMapTest, ScanAndExtractSayWhyTheFileCannotBeRead) {
  for (const std::uint64_t size : {std::uint64_t{0xE0000000}, (std::uint64_t{1} << 32) + 4096}) {
    testing::TempDir dir;
    const std::string input = dir.Path("large.dat");
    const std::string folder = dir.Path("out");
    testing::WriteSparseFile(input, size);
    for (const Language language : {Language::English, Language::Japanese}) {
      const std::string expected =
          CatalogText(MessageId::ReadFailed, language) + ": " + input + ": " +
          CatalogText(MessageId::TooLargeToMap, language, {std::to_string(size)}) + "\n";
      for (const std::vector<const char*>& args :
           {std::vector<const char*>{"scan", input.c_str()},
            std::vector<const char*>{"extract", input.c_str(), folder.c_str()}}) {
        const testing::CapturedRun run = testing::RunCaptured(args, "", language);
        EXPECT_EQ(run.status, cli::kExitFailed) << args[0] << " of " << size;
        EXPECT_EQ(run.err, expected) << args[0] << " of " << size;
        EXPECT_TRUE(run.out.empty()) << run.out;
      }
    }
    EXPECT_FALSE(testing::Exists(folder));
  }
}

}  // namespace
}  // namespace vellox
