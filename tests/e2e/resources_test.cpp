// The resources as compiled into vellox.exe, read back out of the file.
#include <windows.h>

#include <cstring>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/e2e/dialog_template.h"
#include "tests/e2e/e2e_support.h"

namespace vellox::testing {
namespace {

constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// Receives the caller's vector through the last parameter; TRUE asks for the next language.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As a data file the program is mapped but not run, and its processor architecture need not
    // match that of the test.
    image_ = LoadLibraryExA(VelloxPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image_, nullptr) << VelloxPath();
  }
  void TearDown() override { FreeLibrary(image_); }

  // The span points into the mapped image and is valid only until TearDown frees it. A resource
  // that is not found gives an empty span, which the tests catch by their size or parse checks.
  std::span<const std::uint8_t> Resource(LPCSTR type, LPCSTR name, WORD language) const {
    const HRSRC found = FindResourceExA(image_, type, name, language);
    if (found == nullptr) return {};
    // LockResource only returns the address of the mapped bytes; there is nothing to unlock or
    // free.
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(image_, found)));
    return {data, SizeofResource(image_, found)};
  }
  // The list stays empty when the resource does not exist.
  std::vector<WORD> Languages(LPCSTR type, LPCSTR name) const {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(image_, type, name, &CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
  }

  HMODULE image_ = nullptr;
};

TEST_F(ResourcesTest, MainDialogTemplateIsTheJapaneseExtendedTemplate) {
  // Comparing the whole list also rules out a second language version beside the Japanese one.
  EXPECT_EQ(Languages(RT_DIALOG, MAKEINTRESOURCEA(IDD_MAIN)), std::vector<WORD>{kJapanese});
  const auto parsed =
      ParseDialogTemplateEx(Resource(RT_DIALOG, MAKEINTRESOURCEA(IDD_MAIN), kJapanese));
  ASSERT_TRUE(parsed.has_value()) << "no extended template with a font";
  const DialogTemplate& dialog = *parsed;

  EXPECT_EQ(dialog.caption, "Vellox");
  // Checked as a number and again as named flags: 0x10000000, 0xC00000, 0x80000, 0x20000 and 0x40
  // add up to 0x10CA0040.
  EXPECT_EQ(dialog.style, 0x10CA0040u);
  EXPECT_EQ(dialog.style, static_cast<std::uint32_t>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                                     WS_MINIMIZEBOX | DS_SETFONT));
  EXPECT_EQ(dialog.exStyle, 0x10u);
  EXPECT_EQ(dialog.helpId, 0u);
  // Gathered into vectors so that a failure prints position and size together.
  EXPECT_EQ((std::vector<int>{dialog.x, dialog.y, dialog.cx, dialog.cy}),
            (std::vector<int>{0, 0, 231, 149}));
  EXPECT_EQ(dialog.menu, "");
  EXPECT_EQ(dialog.windowClass, "");
  EXPECT_EQ(dialog.typeface, "MS UI Gothic");
  EXPECT_EQ(dialog.pointSize, 9);
  EXPECT_EQ(dialog.weight, 400);
  EXPECT_FALSE(dialog.italic);
  EXPECT_EQ(dialog.charset, 128);

  // Each row follows the field order of TemplateControl: help id, extended style, style, x, y, cx,
  // cy, id, class, text. The order of the rows counts as well, since they are compared by index
  // and dialog controls take their tab order from the template.
  const std::vector<TemplateControl> expected = {
      {0, 0, 0x50010001, 74, 102, 50, 14, 1, "BUTTON", "展開"},
      {0, 0, 0x50010000, 146, 118, 50, 14, 2, "BUTTON", "終了"},
      {0, 0, 0x50810080, 19, 29, 167, 12, 1000, "EDIT", ""},
      {0, 0, 0x50810080, 19, 63, 167, 12, 1001, "EDIT", ""},
      // U+3000 after the first word; full-width parentheses and ampersand.
      {0, 0, 0x50020000, 18, 16, 105, 8, 1002, "STATIC",
       "入力ファイル\u3000\uFF08ドラッグ\uFF06ドロップ可\uFF09"},
      {0, 0, 0x50020000, 18, 51, 56, 8, 1007, "STATIC", "出力ファイル"},
      {0, 0, 0x50010000, 189, 28, 19, 14, 1003, "BUTTON", "参照"},
      {0, 0, 0x50010000, 189, 62, 19, 14, 1004, "BUTTON", "参照"},
      {0, 0, 0x50810082, 29, 102, 34, 12, 1005, "EDIT", ""},
      {0, 0, 0x50010000, 146, 91, 50, 14, 1010, "BUTTON", "圧縮"},
      {0, 0, 0x50000007, 19, 90, 114, 40, 1006, "BUTTON", "オフセット (16進)"},
  };
  // Must stop the test on a mismatch, because the loop indexes both lists by the expected size.
  ASSERT_EQ(dialog.controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TemplateControl& got = dialog.controls[i];
    SCOPED_TRACE("control " + std::to_string(i + 1));
    EXPECT_EQ(got.id, expected[i].id);
    EXPECT_EQ(got.windowClass, expected[i].windowClass);
    EXPECT_EQ(got.text, expected[i].text);
    EXPECT_EQ(got.style, expected[i].style);
    EXPECT_EQ(got.exStyle, 0u);
    EXPECT_EQ(got.helpId, 0u);
    EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
              (std::vector<int>{expected[i].x, expected[i].y, expected[i].cx, expected[i].cy}));
  }
}

TEST_F(ResourcesTest, IconHoldsA32AndA16PixelImageOf16Colours) {
  const auto group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(IDI_MAIN), kJapanese);
  // The header takes six bytes, and word(4) below reads up to the last of them.
  ASSERT_GE(group.size(), 6u);
  // Puts together a little-endian word: the bytes 0x20 and 0x01 give 0x0120.
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned>(group[at] | (group[at + 1] << 8));
  };
  ASSERT_EQ(word(2), 1u) << "an icon group";
  ASSERT_EQ(word(4), 2u) << "two images";
  // Six bytes of header and 14 for each entry make 34. The entries then start at 6 and 20, and the
  // last read, word(32), ends exactly at the last byte.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  std::vector<std::pair<unsigned, unsigned>> sizes;
  for (std::size_t entry = 6; entry < group.size(); entry += 14) {
    SCOPED_TRACE("entry at " + std::to_string(entry));
    EXPECT_EQ(group[entry], group[entry + 1]) << "square";
    EXPECT_EQ(group[entry + 2], 16) << "16 colours";
    EXPECT_EQ(word(entry + 6), 4u) << "4 bits per pixel";
    // The word at 12 is the id under which the image is stored as a resource of its own; it is
    // used for the lookup below.
    sizes.emplace_back(group[entry], word(entry + 12));
    // The image itself: a bitmap of 4 bits per pixel, its height counting both masks.
    const auto image = Resource(RT_ICON, MAKEINTRESOURCEA(word(entry + 12)), kJapanese);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    // Copied out because the resource bytes need not be aligned for the structure.
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.biWidth, group[entry]);
    // The 32-pixel image therefore has a height of 64 here, and the 16-pixel one 32.
    EXPECT_EQ(header.biHeight, 2 * group[entry]);
    EXPECT_EQ(header.biBitCount, 4);
  }
  ASSERT_EQ(sizes.size(), 2u);
  // The order is part of the check: the larger image comes first.
  EXPECT_EQ(sizes[0].first, 32u);
  EXPECT_EQ(sizes[1].first, 16u);
}

TEST_F(ResourcesTest, ManifestNamesTheProgramAndCommonControls6) {
  // Id 1 is where Windows looks for the manifest of a program when it starts one.
  const auto manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEA(1), kJapanese);
  // The resource has no terminating NUL to rely on, so the view takes its length from the resource
  // size.
  const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
  ASSERT_FALSE(text.empty());
  for (
      const char* part : {
          R"(<assemblyIdentity version="1.0.0.0" processorArchitecture="x86" name="Vellox" type="win32"/>)",
          "<description>Vellox Application</description>",
          R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
          R"(processorArchitecture="x86" publicKeyToken="6595b64144ccf1df")",
      }) {
    EXPECT_NE(text.find(part), std::string_view::npos) << part;
  }
  // Searching from both ends finds the same position unless the tag occurs twice.
  EXPECT_EQ(text.find("<dependentAssembly>"), text.rfind("<dependentAssembly>"))
      << "one dependency";
}

}  // namespace
}  // namespace vellox::testing
