/*
 * Drives the main dialog with the edits, clicks and keys a user would make, then checks its
 * fields, its commands, its message boxes and the files it writes. Input is handled while the
 * session pumps messages, and the commands are updated at idle, so a test pumps until idle before
 * it reads their state. The conversion tests share a fixture that puts one zlib stream at a known
 * offset in a temporary folder. They start a command, collect the boxes it shows and then look at
 * the output file.
 */
#include "ui/main_dialog.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "app/window_placement.h"
#include "core/codec/conversion.h"
#include "res/resource_ids.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_support.h"

namespace vellox::testing {
namespace {

// The same number as the offset field's initial text, "00007EDB", so a test that leaves the field
// alone points Expand at the stream.
constexpr std::size_t kStreamOffset = 0x7EDB;

TEST(MainDialog, StartsWithTheOffsetAndOnlyTheCommandsDisabled) {
  DialogSession session;
  ASSERT_NE(session.Dialog(), nullptr);
  // PumpUntilIdle returns kIdleReached while the dialog lives on; once the loop has ended it gives
  // the exit code instead, as ExitTest expects.
  ASSERT_EQ(session.PumpUntilIdle(), kIdleReached);

  EXPECT_EQ(session.Text(IDC_OFFSET), "00007EDB");
  EXPECT_EQ(session.Text(IDC_INPUT_PATH), "");
  EXPECT_EQ(session.Text(IDC_OUTPUT_PATH), "");
  EXPECT_FALSE(session.Enabled(IDOK));
  EXPECT_FALSE(session.Enabled(IDC_COMPRESS));
  for (const int id : {IDCANCEL, IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_INPUT_PATH,
                       IDC_OUTPUT_PATH, IDC_OFFSET}) {
    EXPECT_TRUE(session.Enabled(id)) << id;
  }
}

TEST(MainDialog, IsCentredOnTheWorkAreaAndCarriesBothIcons) {
  DialogSession session;
  RECT area{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  RECT frame{};
  GetWindowRect(session.Dialog(), &frame);
  // Uses the window's real size, so this checks that the dialog was placed by CenteredOrigin's
  // rule, not the rule's own arithmetic.
  const POINT expected =
      app::CenteredOrigin(area, frame.right - frame.left, frame.bottom - frame.top);
  EXPECT_EQ(frame.left, expected.x);
  EXPECT_EQ(frame.top, expected.y);

  ICONINFO big{};
  ICONINFO small{};
  ASSERT_TRUE(GetIconInfo(
      reinterpret_cast<HICON>(SendMessageA(session.Dialog(), WM_GETICON, ICON_BIG, 0)), &big));
  ASSERT_TRUE(GetIconInfo(
      reinterpret_cast<HICON>(SendMessageA(session.Dialog(), WM_GETICON, ICON_SMALL, 0)), &small));
  BITMAP bigMask{};
  BITMAP smallMask{};
  GetObjectA(big.hbmMask, sizeof bigMask, &bigMask);
  GetObjectA(small.hbmMask, sizeof smallMask, &smallMask);
  // The mask's width is the icon's width. Its height would be less dependable, as a monochrome
  // icon has a mask of double height.
  EXPECT_EQ(bigMask.bmWidth, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(smallMask.bmWidth, GetSystemMetrics(SM_CXSMICON));
  // GetIconInfo creates new bitmaps that the caller must delete; the icons themselves stay with
  // the dialog.
  for (const ICONINFO& info : {big, small}) {
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
  }
}

// One burst of keystrokes into one field, then the state both commands must show at the
// next idle pass.
struct EditStep {
  int field;
  // "\b" stands for a backspace.
  const char* keys;
  bool commandsEnabled;
};

TEST(MainDialog, CommandsAreEnabledExactlyWhileBothPathsHoldText) {
  // The steps build on each other, so their order matters: each starts from the text the earlier
  // ones left. After "cd", one backspace leaves "c" and the commands stay enabled; the next
  // empties the field and disables them.
  const std::vector<EditStep> steps = {
      {IDC_INPUT_PATH, "a", false},
      {IDC_OUTPUT_PATH, "b", true},
      {IDC_OUTPUT_PATH, "\b", false},  // the last character of the output deleted
      {IDC_OUTPUT_PATH, "cd", true},
      {IDC_INPUT_PATH, "\b", false},           // the last character of the input deleted
      {IDC_INPUT_PATH, " ", true},             // a space is text
      {IDC_OFFSET, "\b\b\b\b\b\b\b\b", true},  // the offset takes no part
      {IDC_OUTPUT_PATH, "\b", true},           // one of two characters left
      {IDC_OUTPUT_PATH, "\b", false},
      {IDC_OFFSET, "00007EDB", false},
      {IDC_OUTPUT_PATH, "x\by", true},  // several changes in one burst
  };
  DialogSession session;
  session.PumpUntilIdle();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    session.Type(steps[i].field, steps[i].keys);
    // Pumped once for the whole burst, so "x\by" is judged by its final text, "y", and not by the
    // empty field in between.
    ASSERT_EQ(session.PumpUntilIdle(), kIdleReached);
    EXPECT_EQ(session.Enabled(IDOK), steps[i].commandsEnabled) << "step " << i;
    EXPECT_EQ(session.Enabled(IDC_COMPRESS), steps[i].commandsEnabled) << "step " << i;
  }
}

// Every message box that appears is read, with the state of its owner, and closed with OK.
class ConversionFromButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.PumpUntilIdle();
    // The random bytes after the stream make sure Expand stops at the stream's own end and not at
    // the end of the file.
    WriteBytes(archive_,
               Concat({RandomData(kStreamOffset), ZlibCompress(payload_), RandomData(3000, 2)}));
  }

  void FillPaths(const std::string& input, const std::string& output) {
    session_.Fill(IDC_INPUT_PATH, input);
    session_.Fill(IDC_OUTPUT_PATH, output);
    // The commands follow the fields only at idle, so without this pass a click could meet a
    // button that is still disabled.
    session_.PumpUntilIdle();
  }

  // Starts the command as a click or a key would, and pumps until the dialog is idle again.
  std::vector<ShownMessage> Run(const std::function<void()>& start) {
    return CollectMessages(session_, start);
  }
  std::vector<ShownMessage> Click(int button) {
    return Run([&] { session_.Click(button); });
  }

  static ShownMessage Completed() { return {"完了しました", "", false}; }
  // A warning about a file: its path, as the box shows it, under the caption.
  static ShownMessage Warning(const std::string& path, const std::string& caption) {
    return {Utf8FromAnsi(path), caption, true};
  }

  DialogSession session_;
  // Must stay declared before archive_ and output_, whose initializers call its Path.
  TempDir dir_;
  std::string archive_ = dir_.Path("archive.dat");
  std::string output_ = dir_.Path("out.bin");
  Bytes payload_ = MixedData(70000);
};

TEST_F(ConversionFromButtonsTest, ExpandWritesTheStreamAndSaysSo) {
  FillPaths(archive_, output_);
  EXPECT_EQ(Click(IDOK), std::vector{Completed()});
  EXPECT_EQ(ReadBytes(output_), payload_);
  // A conversion changes neither the fields nor the state of the commands.
  EXPECT_EQ(session_.Text(IDC_INPUT_PATH), archive_);
  EXPECT_TRUE(session_.Enabled(IDOK));
  EXPECT_TRUE(session_.Enabled(IDC_COMPRESS));

  // With the first output gone, the read below can only find what the second click wrote.
  std::remove(output_.c_str());
  EXPECT_EQ(Click(IDOK), std::vector{Completed()}) << "a second click runs it again";
  EXPECT_EQ(ReadBytes(output_), payload_);
}

TEST_F(ConversionFromButtonsTest, CompressIgnoresTheOffsetAndWritesOneStream) {
  // The archive is replaced by plain data, which is the input Compress needs.
  WriteBytes(archive_, payload_);
  FillPaths(archive_, output_);
  // Not a hexadecimal number, so the run could not succeed if Compress read this field.
  session_.Fill(IDC_OFFSET, "zz");
  EXPECT_EQ(Click(IDC_COMPRESS), std::vector{Completed()});
  const Bytes stream = ReadBytes(output_);
  // Sized to the payload exactly: uncompress fails with Z_BUF_ERROR if the stream decodes to more,
  // and the size check below catches less.
  Bytes restored(payload_.size());
  uLongf restoredSize = static_cast<uLongf>(restored.size());
  ASSERT_EQ(
      uncompress(restored.data(), &restoredSize, stream.data(), static_cast<uLong>(stream.size())),
      Z_OK);
  EXPECT_EQ(restoredSize, payload_.size());
  EXPECT_EQ(restored, payload_);
}

TEST_F(ConversionFromButtonsTest, EachFailureShowsOneWarningOwnedByTheDialog) {
  const std::string missing = dir_.Path("missing.dat");
  const std::string noFolder = dir_.Path("no-such-folder\\out.bin");
  const std::string gzip = dir_.Path("") + AnsiFromUtf8("圧縮データ.gz");  // a Shift_JIS path
  // As a zlib header 0x1F8B is 8075, which leaves 15 when divided by 31, so zlib rejects the first
  // two bytes.
  WriteBytes(gzip, {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::string truncated = dir_.Path("truncated.z");
  Bytes half = ZlibCompress(payload_);
  // Half a stream has a valid header but no end, so the failure comes only after decoding has
  // begun.
  half.resize(half.size() / 2);
  WriteBytes(truncated, half);

  struct FailureCase {
    const char* name;
    std::string input;
    std::string output;
    const char* offset;
    ShownMessage expected;  // paths in the text are converted to UTF-8 below
  };
  // "7EDB" has the same value as "00007EDB", which shows that the field must hold all eight digits
  // and not merely a number.
  const std::vector<FailureCase> cases = {
      {"missing input", missing, output_, "00007EDB", Warning(missing, "ファイルが開けない")},
      {"offset without leading zeros",
       archive_,
       output_,
       "7EDB",
       {"オフセット値が不正", "エラー", true}},
      {"gzip member at the offset", gzip, output_, "00000000",
       Warning(gzip, "zlib : Incorrect header")},
      {"output folder missing", archive_, noFolder, "00007EDB",
       Warning(noFolder, "ファイルが作成できない")},
      {"truncated stream", truncated, output_, "00000000", {"不明なエラー", "zlib", true}},
  };
  // The cases share one dialog, so each fills all three fields again and takes nothing over from
  // the case before.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FillPaths(c.input, c.output);
    session_.Fill(IDC_OFFSET, c.offset);
    EXPECT_EQ(Click(IDOK), std::vector{c.expected});
    EXPECT_FALSE(Exists(output_)) << "a failed run leaves no output";
  }
}

// A path field whose text its 520-byte buffer cuts is refused before any file is opened: an
// overlong output is reported even where the input or the offset would fail first.
TEST_F(ConversionFromButtonsTest, APathLongerThanItsFieldIsRefusedWithTheCutText) {
  // Pads `path` with 'x' to exactly `bytes` characters. `path` must not be longer than that, or
  // the unsigned subtraction wraps around.
  const auto longPath = [](const std::string& path, std::size_t bytes) {
    return path + std::string(bytes - path.size(), 'x');
  };
  const std::string missing = dir_.Path("missing.dat");
  // One byte of the buffer is for the terminating zero, so 519 characters are the most that fit.
  // With "yz" added the field holds 521, and the warning shows the first 519.
  const std::string cutInput = longPath(archive_, ui::kPathFieldBytes - 1);
  const std::string cutOutput = longPath(output_, ui::kPathFieldBytes - 1);
  struct LongCase {
    const char* name;
    std::string input;
    std::string output;
    const char* offset;
    ShownMessage expected;
  };
  // The last case is the control: its output is exactly 519 characters and is not cut, so the
  // missing input is what gets reported.
  const std::vector<LongCase> cases = {
      {"input", cutInput + "yz", output_, "00007EDB", Warning(cutInput, "ファイルが開けない")},
      {"output, input missing", missing, cutOutput + "y", "00007EDB",
       Warning(cutOutput, "ファイルが作成できない")},
      {"output, bad offset", archive_, cutOutput + "yz", "zz",
       Warning(cutOutput, "ファイルが作成できない")},
      {"output that fits, input missing", missing, cutOutput, "00007EDB",
       Warning(missing, "ファイルが開けない")},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    FillPaths(c.input, c.output);
    session_.Fill(IDC_OFFSET, c.offset);
    EXPECT_EQ(Click(IDOK), std::vector{c.expected});
    EXPECT_FALSE(Exists(output_));
  }
}

TEST_F(ConversionFromButtonsTest, EnterRunsExpandOnlyWhileItIsEnabled) {
  const auto pressEnter = [&] {
    // Posted, not sent, because Enter is turned into the default button's command by the message
    // loop, which a sent message would bypass.
    PostMessageA(session_.Item(IDC_INPUT_PATH), WM_KEYDOWN, VK_RETURN, 1);
  };
  // With the output path still empty Expand stays disabled, so Enter must bring up no box at all.
  session_.Fill(IDC_INPUT_PATH, archive_);
  session_.PumpUntilIdle();
  EXPECT_EQ(Run(pressEnter), std::vector<ShownMessage>{}) << "Expand is disabled";

  FillPaths(archive_, output_);
  EXPECT_EQ(Run(pressEnter), std::vector{Completed()});
  EXPECT_EQ(ReadBytes(output_), payload_);
}

struct ExitCase {
  const char* name;
  // Asks the dialog to close in one particular way; it only posts a message, and the test's pump
  // then handles it.
  std::function<void(HWND dialog)> request;
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, DestroysTheWindowAndEndsTheLoopWithCode2) {
  DialogSession session;
  session.PumpUntilIdle();
  GetParam().request(session.Dialog());
  // Here the pump must return the loop's exit code, not kIdleReached: each way out has to end the
  // loop, not just hide the window.
  EXPECT_EQ(session.PumpUntilIdle(), 2);
  EXPECT_EQ(session.Dialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, ExitTest,
    ::testing::Values(
        ExitCase{"ExitButton",
                 [](HWND dialog) { PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); }},
        ExitCase{"Escape",
                 [](HWND dialog) {
                   // Goes to the input field, since a key press reaches the control with the focus
                   // and the message loop turns Escape into a cancel command.
                   PostMessageA(GetDlgItem(dialog, IDC_INPUT_PATH), WM_KEYDOWN, VK_ESCAPE, 1);
                 }},
        ExitCase{"CloseRequest",
                 [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace vellox::testing
