// Names that the ANSI code page 932 cannot hold, pasted into the path fields or dropped on
// the dialog, beside the look-alike files that the platform's best fit would name instead:
// no run takes them and no look-alike is read or written. Names that the code page holds,
// the dame-moji whose second byte is the backslash included, work as ever.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_support.h"

namespace vellox::testing {
namespace {

constexpr char kOpenFailed[] = "ファイルが開けない";
constexpr char kCreateFailed[] = "ファイルが作成できない";

// é, € and an emoji: none of them is in code page 932.
const std::vector<std::wstring> kUnheldNames = {L"r\u00E9al.dat", L"\u20AC.dat", L"\U0001F600.dat"};
// 表 and ソ end in 0x5C in code page 932.
const std::string kDameMojiName = "表ソ.dat";

class CodePageNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.PumpUntilIdle();
    stream_ = Concat({RandomData(0x7EDB), ZlibCompress(payload_)});
    WriteBytes(archive_, stream_);
  }

  // The folder's path followed by `name`, wide.
  std::wstring WidePath(const std::wstring& name) const {
    return WideFromUtf8(Utf8FromAnsi(dir_.Path(""))) + name;
  }
  // Puts a look-alike of `wide` where its best fit points, when that is a valid name.
  std::string PlantLookAlike(const std::wstring& wide, const Bytes& content) {
    const std::string lookAlike = BestFitAnsi(wide);
    if (lookAlike.find('?') == std::string::npos) WriteBytes(lookAlike, content);
    return lookAlike;
  }
  std::vector<ShownMessage> ClickExpand() {
    return CollectMessages(session_, [&] { session_.Click(IDOK); });
  }
  std::vector<ShownMessage> Drop(const std::wstring& name) {
    const HDROP drop = MakeWideDrop({name}, {10, 10});
    return CollectMessages(session_, [&] {
      PostMessageA(session_.Dialog(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    });
  }

  DialogSession session_;
  TempDir dir_;
  Bytes payload_ = MixedData(20000);
  Bytes stream_;
  std::string archive_ = dir_.Path("archive.dat");
  std::string output_ = dir_.Path("out.bin");
};

TEST_F(CodePageNamesTest, APastedInputTheCodePageCannotHoldIsRefused) {
  for (const std::wstring& name : kUnheldNames) {
    const std::wstring input = WidePath(name);
    SCOPED_TRACE(Utf8FromAnsi(BestFitAnsi(input)));
    const std::string lookAlike = PlantLookAlike(input, stream_);
    session_.FillWide(IDC_INPUT_PATH, input);
    session_.Fill(IDC_OUTPUT_PATH, output_);
    session_.PumpUntilIdle();
    const std::string shown = session_.Text(IDC_INPUT_PATH);
    EXPECT_EQ(shown, lookAlike) << "the field's ANSI text";
    EXPECT_EQ(ClickExpand(), (std::vector<ShownMessage>{{Utf8FromAnsi(shown), kOpenFailed, true}}));
    EXPECT_FALSE(Exists(output_)) << "the look-alike was expanded";
  }
}

TEST_F(CodePageNamesTest, APastedOutputTheCodePageCannotHoldIsRefused) {
  for (const std::wstring& name : kUnheldNames) {
    const std::wstring output = WidePath(name);
    SCOPED_TRACE(Utf8FromAnsi(BestFitAnsi(output)));
    const std::string lookAlike = PlantLookAlike(output, {1, 2, 3});
    session_.Fill(IDC_INPUT_PATH, archive_);
    session_.FillWide(IDC_OUTPUT_PATH, output);
    session_.PumpUntilIdle();
    const std::string shown = session_.Text(IDC_OUTPUT_PATH);
    EXPECT_EQ(ClickExpand(),
              (std::vector<ShownMessage>{{Utf8FromAnsi(shown), kCreateFailed, true}}));
    if (lookAlike.find('?') == std::string::npos) {
      EXPECT_EQ(ReadBytes(lookAlike), (Bytes{1, 2, 3})) << "the look-alike was written";
    }
    EXPECT_EQ(GetFileAttributesW(output.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(CodePageNamesTest, PastedDameMojiNamesWork) {
  const std::string input = dir_.Path("") + AnsiFromUtf8(kDameMojiName);
  const std::string output = input + ".log";
  WriteBytes(input, stream_);
  session_.FillWide(IDC_INPUT_PATH, WideFromUtf8(Utf8FromAnsi(input)));
  session_.FillWide(IDC_OUTPUT_PATH, WideFromUtf8(Utf8FromAnsi(output)));
  session_.PumpUntilIdle();
  EXPECT_EQ(session_.Text(IDC_INPUT_PATH), input);
  EXPECT_EQ(ClickExpand(), (std::vector<ShownMessage>{{"完了しました", "", false}}));
  EXPECT_EQ(ReadBytes(output), payload_);
}

TEST_F(CodePageNamesTest, ADroppedNameTheCodePageCannotHoldFillsNoField) {
  for (const std::wstring& name : kUnheldNames) {
    const std::wstring dropped = WidePath(name);
    SCOPED_TRACE(Utf8FromAnsi(BestFitAnsi(dropped)));
    PlantLookAlike(dropped, stream_);
    EXPECT_EQ(Drop(dropped),
              (std::vector<ShownMessage>{{Utf8FromAnsi(BestFitAnsi(dropped)), kOpenFailed, true}}));
    EXPECT_EQ(session_.Text(IDC_INPUT_PATH), "");
    EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), "");
    EXPECT_FALSE(session_.Enabled(IDOK));
  }
}

TEST_F(CodePageNamesTest, ADroppedDameMojiNameFillsBothFieldsAndRuns) {
  const std::string input = dir_.Path("") + AnsiFromUtf8(kDameMojiName);
  WriteBytes(input, stream_);
  EXPECT_EQ(Drop(WideFromUtf8(Utf8FromAnsi(input))), std::vector<ShownMessage>{});
  EXPECT_EQ(session_.Text(IDC_INPUT_PATH), input);
  EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), input + ".log");
  EXPECT_EQ(ClickExpand(), (std::vector<ShownMessage>{{"完了しました", "", false}}));
  EXPECT_EQ(ReadBytes(input + ".log"), payload_);
}

}  // namespace
}  // namespace vellox::testing
