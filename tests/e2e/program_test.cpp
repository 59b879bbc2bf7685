// vellox.exe as a user meets it: started, typed into, clicked, closed.
#include <windows.h>

#include <zlib.h>

#include <functional>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace vellox::testing {
namespace {

// The same number as the "00007EDB" that the offset field shows at start. Archives built with this
// many bytes ahead of the stream can be expanded without touching the field.
constexpr std::size_t kStreamOffset = 0x7EDB;
constexpr DWORD kExitCodeOnClose = 2;

// A started vellox.exe whose dialog is up and idle: both commands disabled.
class RunningVellox {
 public:
  // A constructor cannot fail a test by assertion, so a program that does not start or shows no
  // dialog leaves Dialog() null, and each test asserts on that first. The result of the last wait
  // is ignored: a window that does not come to the foreground costs the full ten seconds, and the
  // test then goes on.
  explicit RunningVellox(const std::string& arguments = "",
                         std::optional<WORD> showWindow = std::nullopt)
      : program_(VelloxPath(), arguments, showWindow) {
    if (!program_.Started()) return;
    dialog_ = program_.WaitForDialog("Vellox");
    if (dialog_ == nullptr) return;
    // Idle once, and ready for the keyboard.
    WaitUntil([&] { return !Enabled(IDOK) && GetForegroundWindow() == dialog_; });
  }

  Program& Process() { return program_; }
  HWND Dialog() const { return dialog_; }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  std::string Text(int id) const { return TextOf(Item(id)); }

  // Clicks into an empty field and types; returns once the field shows the text.
  void TypeInto(int id, const std::string& text) {
    ClickOn(Item(id));
    TypeText(text);
    // The keys are only queued when TypeText returns, so the field is polled. A failure prints
    // what the field holds instead.
    EXPECT_TRUE(WaitUntil([&] { return Text(id) == text; })) << Text(id);
  }
  // Clicks the button, then reads and closes each message box it brings up, with the mouse.
  std::vector<BoxContent> ClickAndReadBoxes(int id) {
    ClickOn(Item(id));
    std::vector<BoxContent> boxes;
    HWND box = nullptr;
    // Ends once no box has appeared for 1.5 seconds. An unexpected second box therefore lands in
    // the result, and even a successful call takes at least that long.
    while (WaitUntil([&] { return (box = program_.FindOtherDialog(dialog_)) != nullptr; }, 1500)) {
      EXPECT_EQ(GetWindow(box, GW_OWNER), dialog_);
      boxes.push_back(ReadBox(box));
      ClickOn(GetDlgItem(box, IDOK));
      // Without this wait the next search could find the same box again and record it twice.
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
    }
    return boxes;
  }

 private:
  // Its destructor ends the process if a test leaves it running.
  Program program_;
  HWND dialog_ = nullptr;
};

struct ExitWay {
  const char* name;
  std::function<void(HWND dialog)> close;
};

// The point of the caption that the window reports as its close box.
POINT CloseBox(HWND dialog) {
  RECT frame{};
  GetWindowRect(dialog, &frame);
  // Halfway down the caption: with the frame's top at 100, a border of 4 and a caption of 18, y is
  // 113.
  const int y = frame.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  // Walks left from the right edge and asks the window itself what lies at each point. The first
  // hit is the right edge of the close box, and three pixels further left lies inside it.
  for (int x = frame.right - 1; x > frame.left; --x) {
    if (SendMessageA(dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) return {x - 3, y};
  }
  // No hit; the caller asserts that x is not negative before it clicks.
  return {-1, -1};
}

// GoogleTest uses this to print the parameter by its name.
void PrintTo(const ExitWay& c, std::ostream* out) { *out << c.name; }

class ExitTest : public ::testing::TestWithParam<ExitWay> {};

TEST_P(ExitTest, EndsTheProgramWithCode2) {
  RunningVellox vellox;
  ASSERT_NE(vellox.Dialog(), nullptr);
  GetParam().close(vellox.Dialog());
  // WaitForExit gives nullopt on a timeout, which differs from every code, so a program that stays
  // open fails here as well.
  EXPECT_EQ(vellox.Process().WaitForExit(), kExitCodeOnClose);
  EXPECT_FALSE(IsWindow(vellox.Dialog()));
}

INSTANTIATE_TEST_SUITE_P(
    Program, ExitTest,
    ::testing::Values(
        ExitWay{"ExitButton", [](HWND dialog) { ClickOn(GetDlgItem(dialog, IDCANCEL)); }},
        // The first tab stop, Expand, holds the focus at start until the first idle pass
        // disables it; from then on no window has the focus until the user gives it one.
        ExitWay{"Escape",
                [](HWND dialog) {
                  ClickOn(GetDlgItem(dialog, IDC_INPUT_PATH));
                  PressKeys({VK_ESCAPE});
                }},
        ExitWay{"CloseBox",
                [](HWND dialog) {
                  const POINT closeBox = CloseBox(dialog);
                  // Inside a lambda a failed assertion leaves only the lambda; the test itself
                  // goes on to wait for the exit.
                  ASSERT_GE(closeBox.x, 0) << "no close box found";
                  ClickAt(closeBox);
                }},
        ExitWay{"AltF4",
                [](HWND) {
                  // The keys go to whichever window is in the foreground, which is why
                  // RunningVellox waits for the dialog to get there.
                  PressKeys({VK_MENU, VK_F4});
                }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Program, TypedPathsEnableTheCommandsAndExpandWritesTheStream) {
  TempDir dir;
  const Bytes payload = MixedData(50000);
  const std::string archive = dir.Path("archive.dat");
  const std::string output = dir.Path("expanded.txt");
  // Random bytes on both sides of the stream: 32475 before it, so that expanding has to start at
  // the offset, and 500 after it, so that it has to stop at the stream's end.
  WriteBytes(archive, Concat({RandomData(kStreamOffset), ZlibCompress(payload), RandomData(500)}));

  RunningVellox vellox;
  ASSERT_NE(vellox.Dialog(), nullptr);
  EXPECT_EQ(vellox.Text(IDC_OFFSET), "00007EDB");
  EXPECT_FALSE(vellox.Enabled(IDOK));
  EXPECT_FALSE(vellox.Enabled(IDC_COMPRESS));

  vellox.TypeInto(IDC_INPUT_PATH, archive);
  EXPECT_EQ(vellox.Text(IDC_INPUT_PATH), archive);
  // One path alone must not enable the command.
  EXPECT_FALSE(vellox.Enabled(IDOK));
  vellox.TypeInto(IDC_OUTPUT_PATH, output);
  // The buttons follow the typed text with a delay, so their state is polled.
  ASSERT_TRUE(WaitUntil([&] { return vellox.Enabled(IDOK) && vellox.Enabled(IDC_COMPRESS); }));

  // The fields are text, caption and icon: one box with a text, no caption and no icon.
  EXPECT_EQ(vellox.ClickAndReadBoxes(IDOK), (std::vector<BoxContent>{{"完了しました", "", false}}));
  EXPECT_EQ(ReadBytes(output), payload);

  ClickOn(vellox.Item(IDCANCEL));
  EXPECT_EQ(vellox.Process().WaitForExit(), kExitCodeOnClose);
}

TEST(Program, CompressWritesOneStreamOfTheWholeFile) {
  TempDir dir;
  const Bytes original = MixedData(40000, 3);
  const std::string input = dir.Path("original.txt");
  const std::string output = dir.Path("stream.z");
  WriteBytes(input, original);

  RunningVellox vellox;
  ASSERT_NE(vellox.Dialog(), nullptr);
  vellox.TypeInto(IDC_INPUT_PATH, input);
  vellox.TypeInto(IDC_OUTPUT_PATH, output);
  ASSERT_TRUE(WaitUntil([&] { return vellox.Enabled(IDC_COMPRESS); }));
  EXPECT_EQ(vellox.ClickAndReadBoxes(IDC_COMPRESS),
            (std::vector<BoxContent>{{"完了しました", "", false}}));

  const Bytes stream = ReadBytes(output);
  // One byte more than the original, so that a stream holding too much shows up as a different
  // size or as an error from uncompress.
  Bytes restored(original.size() + 1);
  uLongf restoredSize = static_cast<uLongf>(restored.size());
  ASSERT_EQ(
      uncompress(restored.data(), &restoredSize, stream.data(), static_cast<uLong>(stream.size())),
      Z_OK);
  restored.resize(restoredSize);
  EXPECT_EQ(restored, original);
  PressKeys({VK_ESCAPE});
  EXPECT_EQ(vellox.Process().WaitForExit(), kExitCodeOnClose);
}

TEST(Program, AFailureIsOneWarningAndTheProgramGoesOn) {
  TempDir dir;
  const std::string missing = dir.Path("missing.dat");
  RunningVellox vellox;
  ASSERT_NE(vellox.Dialog(), nullptr);
  vellox.TypeInto(IDC_INPUT_PATH, missing);
  vellox.TypeInto(IDC_OUTPUT_PATH, dir.Path("out.bin"));
  // The command is enabled although the input does not exist; only running it reports that.
  ASSERT_TRUE(WaitUntil([&] { return vellox.Enabled(IDOK); }));
  EXPECT_EQ(vellox.ClickAndReadBoxes(IDOK),
            (std::vector<BoxContent>{{missing, "ファイルが開けない", true}}));
  // The failed run must not leave an output behind.
  EXPECT_FALSE(Exists(dir.Path("out.bin")));
  // A wait of 0 ms only asks for the present state.
  EXPECT_FALSE(vellox.Process().WaitForExit(0).has_value()) << "still running";
  EXPECT_TRUE(vellox.Enabled(IDOK));
}

TEST(Program, BrowsingForTheInputProposesTheOutputAndExpandUsesBoth) {
  TempDir dir;
  const Bytes payload = MixedData(30000, 5);
  const std::string archive = dir.Path("archive.dat");
  WriteBytes(archive, Concat({RandomData(kStreamOffset), ZlibCompress(payload)}));

  RunningVellox vellox;
  ASSERT_NE(vellox.Dialog(), nullptr);
  ClickOn(vellox.Item(IDC_BROWSE_INPUT));
  HWND open = nullptr;
  // The Open dialog has the same window class as a message box, so the same search finds it.
  ASSERT_TRUE(
      WaitUntil([&] { return (open = vellox.Process().FindOtherDialog(vellox.Dialog())); }));
  EXPECT_EQ(GetWindow(open, GW_OWNER), vellox.Dialog());
  // The Open dialog starts with the focus in its file name field.
  TypeText(archive);
  PressKeys({VK_RETURN});
  // The fields are read only after the dialog has gone, when its choice has been taken over.
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(open); }));
  EXPECT_EQ(vellox.Text(IDC_INPUT_PATH), archive);
  // The proposal is the whole input name with ".log" added, so "archive.dat" gives
  // "archive.dat.log".
  EXPECT_EQ(vellox.Text(IDC_OUTPUT_PATH), archive + ".log");
  ASSERT_TRUE(WaitUntil([&] { return vellox.Enabled(IDOK); }));

  EXPECT_EQ(vellox.ClickAndReadBoxes(IDOK), (std::vector<BoxContent>{{"完了しました", "", false}}));
  EXPECT_EQ(ReadBytes(archive + ".log"), payload);
}

TEST(Program, IgnoresItsCommandLine) {
  // Shaped like an input, an output and an offset other than the preset one, so that using any of
  // them would change a field checked below.
  RunningVellox vellox("C:\\some\\file.bin D:\\out.log 00001234");
  ASSERT_NE(vellox.Dialog(), nullptr);
  EXPECT_EQ(vellox.Text(IDC_INPUT_PATH), "");
  EXPECT_EQ(vellox.Text(IDC_OUTPUT_PATH), "");
  EXPECT_EQ(vellox.Text(IDC_OFFSET), "00007EDB");
}

TEST(Program, StartedMinimisedShowsTheDialogMinimised) {
  RunningVellox vellox("", SW_SHOWMINNOACTIVE);
  ASSERT_NE(vellox.Dialog(), nullptr);
  EXPECT_TRUE(IsIconic(vellox.Dialog()));
  // A minimised window shows no close box to click, so the command behind it is posted. Posting
  // returns at once and leaves the waiting to WaitForExit.
  PostMessageA(vellox.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(vellox.Process().WaitForExit(), kExitCodeOnClose);
}

TEST(Program, WithoutItsDialogTemplateEndsAtOnceWithCode0) {
  const std::string withoutTemplate = ProgramPath("vellox_without_template.exe");
  // Loaded as data, the file can be searched for resources without any of its code running.
  const HMODULE image = LoadLibraryExA(withoutTemplate.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(FindResourceA(image, MAKEINTRESOURCEA(IDD_MAIN), RT_DIALOG), nullptr);
  // The icon is still there, so the file has its other resources and only the dialog template is
  // missing.
  EXPECT_NE(FindResourceA(image, MAKEINTRESOURCEA(IDI_MAIN), RT_GROUP_ICON), nullptr);
  FreeLibrary(image);

  Program program(withoutTemplate);
  ASSERT_TRUE(program.Started());
  bool windowSeen = false;
  std::optional<DWORD> exitCode;
  WaitUntil([&] {
    // Once true it stays true, so a dialog seen on one poll counts even if it has gone by the
    // next.
    windowSeen = windowSeen || program.FindOtherDialog(nullptr) != nullptr;
    // Asked after the search for a window, so each poll looks for a dialog before it can end the
    // wait.
    exitCode = program.WaitForExit(0);
    return exitCode.has_value();
  });
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(windowSeen);
}

}  // namespace
}  // namespace vellox::testing
