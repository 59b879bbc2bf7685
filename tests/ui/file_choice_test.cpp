// Filling the path fields by dropping files on the dialog and by browsing, driven in the
// test process: a real drop handle, and the real Open dialog typed into and confirmed.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_support.h"
#include "ui/file_dialog.h"

namespace vellox::testing {
namespace {

// Controls of the platform's explorer-style Open dialog.
constexpr int kFileNameEdit = 1152;
constexpr int kFilterCombo = 1136;
constexpr int kReadOnlyCheckBox = 1040;
constexpr int kShellView = 1121;

// The strings of a filter list: pairs of NUL-terminated strings ending in an empty one.
std::vector<std::string> FilterStrings(const char* list) {
  std::vector<std::string> strings;
  // Steps over each string and its NUL. For "All Files (*.*)" that is 16 bytes, then 4 for "*.*",
  // which lands on the empty string that ends the list.
  for (const char* s = list; *s != '\0'; s += std::strlen(s) + 1) strings.emplace_back(s);
  return strings;
}

// Checks the filled structure without opening a dialog; the browse tests further down show what
// the settings do on screen.
TEST(OpenFileSettings, MatchTheSettingsOfEachBrowse) {
  struct SettingsCase {
    ui::BrowseTarget target;
    std::vector<std::string> filter;
    const char* defaultExtension;
  };
  // An arbitrary value is enough, because the handle is only compared and no window is opened with
  // it.
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  for (const SettingsCase& c : {
           SettingsCase{ui::BrowseTarget::Input, {"All Files (*.*)", "*.*"}, nullptr},
           SettingsCase{ui::BrowseTarget::Output,
                        {"Data Files (*.log)", "*.log", "All Files (*.*)", "*.*"},
                        "log"},
       }) {
    SCOPED_TRACE(c.target == ui::BrowseTarget::Input ? "input" : "output");
    // The settings point into these buffers, so the buffers have to live as long as the settings
    // are used.
    ui::OpenFileBuffers buffers;
    const OPENFILENAMEA s = ui::OpenFileSettings(owner, c.target, buffers);
    EXPECT_EQ(s.lStructSize, 76u);
    EXPECT_EQ(s.hwndOwner, owner);
    EXPECT_EQ(FilterStrings(s.lpstrFilter), c.filter);
    // With index zero and no custom filter the dialog starts on the first pair: all files for the
    // input, *.log for the output.
    EXPECT_EQ(s.nFilterIndex, 0u);
    EXPECT_EQ(s.lpstrCustomFilter, nullptr);
    EXPECT_EQ(s.nMaxCustFilter, 0u);
    EXPECT_EQ(s.lpstrFile, buffers.fileName.data());
    EXPECT_EQ(s.nMaxFile, 260u);
    // The dialog reads this buffer as the initial file name, so it has to start as an empty
    // string.
    EXPECT_STREQ(s.lpstrFile, "");
    EXPECT_EQ(s.lpstrFileTitle, buffers.fileTitle.data());
    EXPECT_EQ(s.nMaxFileTitle, 256u);
    EXPECT_EQ(s.lpstrInitialDir, nullptr);
    EXPECT_EQ(s.lpstrTitle, nullptr);
    // A null extension leaves a typed name alone, so "data" stays "data"; with "log", "result" can
    // become "result.log".
    if (c.defaultExtension == nullptr) {
      EXPECT_EQ(s.lpstrDefExt, nullptr);
    } else {
      EXPECT_STREQ(s.lpstrDefExt, c.defaultExtension);
    }
    EXPECT_EQ(s.Flags, 0x880026u);
    // Fatal, because the next line calls through this pointer.
    ASSERT_NE(s.lpfnHook, nullptr);
    // The hook is called with no window and no settings pointer, so it must get through
    // WM_INITDIALOG without using either.
    EXPECT_EQ(s.lpfnHook(nullptr, WM_INITDIALOG, 0, 0), 0u) << "the hook leaves it to the dialog";
    // The dialog passes its settings to the hook at WM_INITDIALOG, and this field leads from there
    // back to the buffers.
    EXPECT_EQ(s.lCustData, reinterpret_cast<LPARAM>(&buffers));
  }
}

// One drop and the texts expected in both fields afterwards. Only the first dropped name counts,
// and the output is that name with ".log" added.
struct DropCase {
  const char* name;
  std::vector<std::string> dropped;
  int ontoControl;  // where the drop point lies
  std::string expectedInput;
  std::string expectedOutput;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class DropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropTest, SetsTheInputThenTheDerivedOutput) {
  const DropCase& c = GetParam();
  DialogSession session;
  // Puts a text in the output field first, so the test also proves that a drop replaces an earlier
  // choice.
  session.Fill(IDC_OUTPUT_PATH, "chosen before.bin");
  session.PumpUntilIdle();
  RECT target{};
  GetWindowRect(session.Item(c.ontoControl), &target);
  // GetWindowRect gives screen coordinates, while a drop point is relative to the dialog's client
  // area, hence the conversion. Five pixels in puts the point inside the control.
  POINT point{target.left + 5, target.top + 5};
  ScreenToClient(session.Dialog(), &point);

  const HDROP drop = MakeDrop(c.dropped, point);
  // From here the handle belongs to the dialog, which has to release it; the test never frees it.
  PostMessageA(session.Dialog(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  // The message is only posted, and the buttons change at the idle pass, so nothing can be checked
  // before the queue has run dry.
  ASSERT_EQ(session.PumpUntilIdle(), kIdleReached);
  EXPECT_EQ(session.Text(IDC_INPUT_PATH), c.expectedInput);
  EXPECT_EQ(session.Text(IDC_OUTPUT_PATH), c.expectedOutput);
  EXPECT_TRUE(session.Enabled(IDOK)) << "both paths are filled: enabled at the idle pass";
  EXPECT_TRUE(session.Enabled(IDC_COMPRESS));
  // GlobalSize returns zero for a handle that has been freed.
  EXPECT_EQ(GlobalSize(drop), 0u) << "the drop handle was not released";
}

// 603 characters in all. The expected input keeps the first 515, which are "C:\" and 512 letters;
// the ".log" is added after the cut, so the output has 519.
const std::string kLongName = "C:\\" + std::string(600, 'n');

// The extension is appended whatever the name looks like: a folder gets one too, and "x.log"
// becomes "x.log.log". Case names become part of the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    FileChoice, DropTest,
    ::testing::Values(DropCase{"OneFile",
                               {"D:\\in\\data.bin"},
                               IDC_OFFSET,
                               "D:\\in\\data.bin",
                               "D:\\in\\data.bin.log"},
                      DropCase{"ThreeFiles",
                               {"D:\\in\\a.bin", "D:\\in\\b.bin", "D:\\c.bin"},
                               IDC_OFFSET,
                               "D:\\in\\a.bin",
                               "D:\\in\\a.bin.log"},
                      DropCase{"Folder", {"D:\\in"}, IDC_OFFSET, "D:\\in", "D:\\in.log"},
                      DropCase{"OntoTheOutputField",
                               {"D:\\in\\x.log"},
                               IDC_OUTPUT_PATH,
                               "D:\\in\\x.log",
                               "D:\\in\\x.log.log"},
                      DropCase{"NameOverTheLimit",
                               {kLongName},
                               IDC_OFFSET,
                               kLongName.substr(0, 515),
                               kLongName.substr(0, 515) + ".log"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FileChoice, ADropWithoutANameChangesNothing) {
  DialogSession session;
  // Both fields are filled beforehand, because clearing them would go unnoticed if they were
  // empty.
  session.Fill(IDC_INPUT_PATH, "in");
  session.Fill(IDC_OUTPUT_PATH, "out");
  session.PumpUntilIdle();
  // A well-formed drop with an empty name list; the dialog still has to release it.
  const HDROP drop = MakeDrop({}, {10, 10});
  PostMessageA(session.Dialog(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  ASSERT_EQ(session.PumpUntilIdle(), kIdleReached);
  EXPECT_EQ(session.Text(IDC_INPUT_PATH), "in");
  EXPECT_EQ(session.Text(IDC_OUTPUT_PATH), "out");
  EXPECT_EQ(GlobalSize(drop), 0u) << "released all the same";
}

TEST(FileChoice, TheTemplateMakesTheWholeWindowADropTarget) {
  DialogSession session;
  // DropTest posts WM_DROPFILES straight to the dialog and so cannot show that Windows would
  // deliver a drop there. This style bit covers that part.
  EXPECT_NE(GetWindowLongA(session.Dialog(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

// What a test saw of the Open dialog.
struct OpenDialogSeen {
  // The flags start at the value the tests do not expect, so a dialog that never appeared cannot
  // pass for a correct one.
  bool ownedByDialog = false;
  bool dialogDisabled = false;  // the main dialog, while the Open dialog was up
  std::string initialName;
  std::vector<std::string> filters;
  bool readOnlyBoxShown = true;
  bool sizable = false;
  std::vector<std::string> listed;            // the file list as it opened
  std::vector<std::string> listedWithSecond;  // after choosing the second filter
  std::vector<ShownMessage> otherBoxes;       // boxes after or beside the Open dialog
};

std::string WindowText(HWND window) {
  // Zeroed, so a missing window or a failed read gives an empty string. Longer texts are cut to
  // 519 characters.
  char text[520] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::vector<std::string> ComboStrings(HWND combo) {
  std::vector<std::string> strings;
  // An error comes back as -1, which skips the loop and gives an empty list.
  const auto count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[260] = {};
    // CB_GETLBTEXT takes no buffer size, so entries must fit in 260 bytes with their NUL. The box
    // shows just the descriptions, which is why tests expect one string per filter pair.
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    strings.emplace_back(text);
  }
  return strings;
}

std::vector<std::string> ListedNames(HWND openDialog) {
  // The file list is a child of the shell view. If it is not there, the count is zero and no names
  // come back.
  const HWND list =
      FindWindowExA(GetDlgItem(openDialog, kShellView), nullptr, "SysListView32", nullptr);
  std::vector<std::string> names;
  const auto count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[260] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    // The item structure is passed by address, which works because the dialog runs in the test's
    // own process.
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    names.emplace_back(text);
  }
  return names;
}

// Runs a browse in a fresh folder that is the current one, so that the Open dialog opens
// there; `answer` types into it and confirms or cancels.
class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old folder is kept for TearDown, since the current folder is shared by the whole
    // process.
    GetCurrentDirectoryA(MAX_PATH, previousFolder_);
    SetCurrentDirectoryA(dir_.Root().string().c_str());
    session_.PumpUntilIdle();
  }
  // Runs before the members are destroyed. Windows does not remove a process's current folder, so
  // it has to be left before dir_ cleans up.
  void TearDown() override { SetCurrentDirectoryA(previousFolder_); }

  enum class Answer { TypeAndOpen, Cancel, LookAtBothFiltersThenCancel };

  // Clicks the browse button and returns what was seen. A watcher callback answers the windows
  // that come up meanwhile, since the Open dialog is modal and the click alone would leave it
  // waiting for a user.
  OpenDialogSeen Browse(int button, Answer answer, const std::wstring& typed = L"") {
    OpenDialogSeen seen;
    HWND openDialog = nullptr;
    int step = 0;
    // Set up before the click, so it is in place when the dialog appears. The callback returns
    // false to be given the same window again and true when it is done with it.
    ModalWatcher watcher(session_.Dialog(), [&](HWND window) {
      // The first window is taken to be the Open dialog. Any other one is recorded and cancelled,
      // so an unexpected message box becomes a failed comparison rather than a test that hangs.
      if (openDialog != nullptr && window != openDialog) {
        seen.otherBoxes.push_back(ReadMessageBox(window));
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        return true;
      }
      openDialog = window;
      const HWND filter = GetDlgItem(window, kFilterCombo);
      // Read at the first look only, before any answer can change the dialog. The step advances
      // just for the answer that needs several looks.
      if (step == 0) {
        seen.ownedByDialog = GetWindow(window, GW_OWNER) == session_.Dialog();
        seen.dialogDisabled = !IsWindowEnabled(session_.Dialog());
        seen.initialName = WindowText(GetDlgItem(window, kFileNameEdit));
        seen.filters = ComboStrings(filter);
        seen.readOnlyBoxShown = IsWindowVisible(GetDlgItem(window, kReadOnlyCheckBox)) != FALSE;
        seen.sizable = (GetWindowLongA(window, GWL_STYLE) & WS_THICKFRAME) != 0;
        seen.listed = ListedNames(window);
      }
      switch (answer) {
        case Answer::TypeAndOpen:
          // The wide call carries characters such as é and €, which code page 932 cannot. Posted
          // messages keep their order, so the click on Open comes after the last letter.
          for (const wchar_t c : typed) {
            PostMessageW(GetDlgItem(window, kFileNameEdit), WM_CHAR, c, 1);
          }
          PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
          return true;
        case Answer::Cancel:
          PostMessageA(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
          return true;
        case Answer::LookAtBothFiltersThenCancel:
          // The first look only presses the key; the second filter's files are read from the next
          // look on.
          if (step++ == 0) {
            // Down arrow in the file type list selects the next filter, as a user would.
            PostMessageA(filter, WM_KEYDOWN, VK_DOWN, 1);
            return false;
          }
          seen.listedWithSecond = ListedNames(window);
          // The list may refill later; look again for up to two seconds.
          if (seen.listedWithSecond.size() <= seen.listed.size() && step < 100) return false;
          // Reached when the list has grown, as from one file to three, or at the hundredth look,
          // so a list that never refills still ends in a cancel.
          PostMessageA(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
          return true;
      }
      return true;
    });
    session_.Click(button);
    EXPECT_EQ(session_.PumpUntilIdle(), kIdleReached);
    // Not fatal, because this function returns a value, which ASSERT macros do not allow.
    EXPECT_NE(openDialog, nullptr) << "no Open dialog appeared";
    return seen;
  }

  // Declared before the session and therefore destroyed after it: the dialog is gone before its
  // folder is removed.
  TempDir dir_;
  DialogSession session_;
  char previousFolder_[MAX_PATH] = {};
};

TEST_F(BrowseTest, InputBrowseSetsBothFieldsAndEnablesTheCommands) {
  // data.log is there, so that an extension wrongly added would be kept (see below).
  WriteBytes(dir_.Path("data.log"), {0});
  const OpenDialogSeen seen = Browse(IDC_BROWSE_INPUT, Answer::TypeAndOpen, L"data");
  EXPECT_TRUE(seen.ownedByDialog);
  EXPECT_TRUE(seen.dialogDisabled) << "the Open dialog is not modal to the dialog";
  EXPECT_EQ(seen.initialName, "");
  // One entry, though the filter list holds two strings: the pattern itself is not shown.
  EXPECT_EQ(seen.filters, std::vector<std::string>{"All Files (*.*)"});
  EXPECT_FALSE(seen.readOnlyBoxShown);
  EXPECT_TRUE(seen.sizable);
  EXPECT_EQ(seen.otherBoxes, std::vector<ShownMessage>{})
      << "a name that does not exist is accepted without a word";
  // No default extension for the input: the typed name is taken as it is.
  EXPECT_EQ(session_.Text(IDC_INPUT_PATH), dir_.Path("data"));
  EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), dir_.Path("data.log"));
  EXPECT_TRUE(session_.Enabled(IDOK));
  EXPECT_TRUE(session_.Enabled(IDC_COMPRESS));
}

TEST_F(BrowseTest, InputBrowseReplacesAnOutputChosenBefore) {
  WriteBytes(dir_.Path("x.log"), {1, 2, 3});
  // The earlier output must give way to the name derived from the new input, even though that
  // input already ends in ".log".
  session_.Fill(IDC_OUTPUT_PATH, "chosen before.bin");
  Browse(IDC_BROWSE_INPUT, Answer::TypeAndOpen, L"x.log");
  EXPECT_EQ(session_.Text(IDC_INPUT_PATH), dir_.Path("x.log"));
  EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), dir_.Path("x.log.log"));
}

// Wine's Open dialog keeps the default extension only when the name with it exists (it
// tries the typed name without it otherwise), so the folder holds result.log.
TEST_F(BrowseTest, OutputBrowseAppendsLogToANameWithoutExtension) {
  WriteBytes(dir_.Path("result.log"), {0});
  // The input is filled in so that the output alone is missing: choosing it must enable the
  // commands and leave the input as it was.
  session_.Fill(IDC_INPUT_PATH, "in.dat");
  const OpenDialogSeen seen = Browse(IDC_BROWSE_OUTPUT, Answer::TypeAndOpen, L"result");
  EXPECT_TRUE(seen.ownedByDialog);
  EXPECT_EQ(seen.filters, (std::vector<std::string>{"Data Files (*.log)", "All Files (*.*)"}));
  EXPECT_EQ(seen.initialName, "");
  EXPECT_FALSE(seen.readOnlyBoxShown);
  EXPECT_TRUE(seen.sizable);
  EXPECT_EQ(seen.otherBoxes, std::vector<ShownMessage>{});
  EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), dir_.Path("result.log"));
  EXPECT_EQ(session_.Text(IDC_INPUT_PATH), "in.dat") << "the input is not touched";
  EXPECT_TRUE(session_.Enabled(IDOK));
}

TEST_F(BrowseTest, OutputBrowseAcceptsANameThatDoesNotExist) {
  const OpenDialogSeen seen = Browse(IDC_BROWSE_OUTPUT, Answer::TypeAndOpen, L"new.log");
  EXPECT_EQ(seen.otherBoxes, std::vector<ShownMessage>{});
  EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), dir_.Path("new.log"));
  // The path goes into the field as text; the name must still be free on disk.
  EXPECT_FALSE(Exists(dir_.Path("new.log"))) << "browsing creates no file";
}

TEST_F(BrowseTest, OutputBrowseTakesAnExistingFileWithoutAQuestion) {
  WriteBytes(dir_.Path("old.log"), {1});
  const OpenDialogSeen seen = Browse(IDC_BROWSE_OUTPUT, Answer::TypeAndOpen, L"old.log");
  EXPECT_EQ(seen.otherBoxes, std::vector<ShownMessage>{})
      << "no overwrite prompt in an Open dialog";
  EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), dir_.Path("old.log"));
  EXPECT_EQ(ReadBytes(dir_.Path("old.log")), Bytes{1}) << "browsing touches no file";
}

TEST_F(BrowseTest, OutputBrowseListsOnlyLogFilesUntilTheSecondFilterIsChosen) {
  // One file matches the first filter and all three match the second, so the longer list shows
  // that the switch took effect.
  for (const char* name : {"a.log", "b.bin", "c.txt"}) WriteBytes(dir_.Path(name), {0});
  const OpenDialogSeen seen = Browse(IDC_BROWSE_OUTPUT, Answer::LookAtBothFiltersThenCancel);
  EXPECT_EQ(seen.listed, std::vector<std::string>{"a.log"});
  std::vector<std::string> all = seen.listedWithSecond;
  // Only which names are listed matters here, not the order in which the dialog shows them.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"a.log", "b.bin", "c.txt"}));
}

TEST_F(BrowseTest, CancellingEitherBrowseChangesNothing) {
  for (const int button : {IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT}) {
    for (const bool filled : {false, true}) {
      SCOPED_TRACE(std::to_string(button) + (filled ? " filled" : " empty"));
      // All four rounds share one session, so each sets both fields anew. Filled fields must keep
      // their text and leave the commands enabled; empty ones must stay empty with the commands
      // disabled.
      session_.Fill(IDC_INPUT_PATH, filled ? "in.dat" : "");
      session_.Fill(IDC_OUTPUT_PATH, filled ? "out.bin" : "");
      session_.PumpUntilIdle();
      const OpenDialogSeen seen = Browse(button, Answer::Cancel);
      EXPECT_EQ(seen.otherBoxes, std::vector<ShownMessage>{}) << "a cancel reports nothing";
      EXPECT_EQ(session_.Text(IDC_INPUT_PATH), filled ? "in.dat" : "");
      EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), filled ? "out.bin" : "");
      EXPECT_EQ(session_.Enabled(IDOK), filled);
      EXPECT_EQ(session_.Enabled(IDC_COMPRESS), filled);
    }
  }
}

// Wide files, as another program would have made them.
void WriteWideFile(const std::wstring& path) {
  // The wide call is needed because a narrow path cannot spell these names. The handle is closed
  // at once, so the file is free when the dialog lists it.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// é and €, which code page 932 lacks, beside the look-alike that the ANSI path names.
TEST_F(BrowseTest, ANameTheCodePageCannotHoldFillsNoField) {
  // The folder goes from ANSI through UTF-8 to wide text, so the real name can be appended without
  // passing through the code page.
  const std::wstring folder = WideFromUtf8(Utf8FromAnsi(dir_.Path("")));
  for (const int button : {IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT}) {
    for (const std::wstring name : {L"r\u00E9al.dat", L"\u20AC.dat"}) {
      const std::string lookAlike = dir_.Path("") + BestFitAnsi(name);
      SCOPED_TRACE(std::to_string(button) + " " + Utf8FromAnsi(lookAlike));
      WriteWideFile(folder + name);
      // A question mark in the best fit is not allowed in a Windows file name, so in that case no
      // look-alike can be planted.
      if (lookAlike.find('?') == std::string::npos) WriteBytes(lookAlike, {0});
      const OpenDialogSeen seen = Browse(button, Answer::TypeAndOpen, name);
      const char* caption =
          button == IDC_BROWSE_INPUT ? "ファイルが開けない" : "ファイルが作成できない";
      // The box names the look-alike path, the only form the ANSI text can show, and its caption
      // depends on which field was being filled.
      EXPECT_EQ(seen.otherBoxes,
                (std::vector<ShownMessage>{{Utf8FromAnsi(lookAlike), caption, true}}));
      // Both fields are checked after either browse, since an accepted input would also have
      // filled the output.
      EXPECT_EQ(session_.Text(IDC_INPUT_PATH), "");
      EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), "");
      EXPECT_FALSE(session_.Enabled(IDOK));
    }
  }
}

// 表 and ソ end in the byte 0x5C, the backslash, in code page 932.
TEST_F(BrowseTest, ADameMojiNameFillsBothFields) {
  // TempDir::Path does not keep Shift_JIS bytes, so the name is appended to the folder.
  const std::string path = dir_.Path("") + AnsiFromUtf8("表ソ.dat");
  WriteBytes(path, {0});
  // The name is typed as wide text, while the fields are compared as ANSI bytes. Code that took
  // the second byte of 表 for a separator would split the path, and the comparison would fail.
  const OpenDialogSeen seen =
      Browse(IDC_BROWSE_INPUT, Answer::TypeAndOpen, WideFromUtf8("表ソ.dat"));
  EXPECT_EQ(seen.otherBoxes, std::vector<ShownMessage>{});
  EXPECT_EQ(session_.Text(IDC_INPUT_PATH), path);
  EXPECT_EQ(session_.Text(IDC_OUTPUT_PATH), path + ".log");
}

}  // namespace
}  // namespace vellox::testing
