/*
 * Starts a program, finds its windows from outside, feeds the system's input queue and reads back
 * what the windows show. Window searches go through one enumeration callback, which takes its
 * criteria and leaves its result in a shared structure. Clicks and keys are built as lists of
 * events and handed over together, followed by a short pause. Since the other process reacts in
 * its own time, callers poll for the effect with WaitUntil rather than expect it at once.
 */
#include "tests/e2e/e2e_support.h"

#include <ostream>
#include <vector>

#include "tests/support/ansi_text.h"

namespace vellox::testing {
namespace {

std::string ClassName(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Travels through EnumWindows as its LPARAM: the first three fields are the criteria, the last is
// the answer and stays null until a window matches.
struct DialogSearch {
  DWORD processId;
  HWND exclude;
  const char* caption;  // null: any
  HWND found = nullptr;
};

// Returning TRUE goes on to the next window, FALSE ends the enumeration at the first match. The
// class "#32770" is the system's dialog class, which message boxes have too.
BOOL CALLBACK FindDialog(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<DialogSearch*>(context);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search.processId || window == search.exclude || ClassName(window) != "#32770" ||
      !IsWindowVisible(window)) {
    return TRUE;
  }
  // Comes after the process test because TextOf sends a message, which should not go to windows of
  // unrelated programs.
  if (search.caption != nullptr && TextOf(window) != search.caption) return TRUE;
  search.found = window;
  return FALSE;
}

void Send(std::vector<INPUT> inputs) {
  // One call for the whole list keeps other input from getting in between its events.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  // Let the target take the input before anything else is asked of it.
  Sleep(30);
}

INPUT Key(WORD virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

}  // namespace

std::string ProgramPath(const char* name) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string path = self;
  // Keeps the backslash: "C:\t\e2e.exe" gives "C:\t\" and then the name. Without a backslash, npos
  // + 1 is 0 and the name stands alone.
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}

Program::Program(const std::string& exe, const std::string& arguments,
                 std::optional<WORD> showWindow) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (showWindow) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = *showWindow;
  }
  std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
  if (!CreateProcessA(exe.c_str(), commandLine.data(), /*processAttributes=*/nullptr,
                      /*threadAttributes=*/nullptr, /*inheritHandles=*/FALSE, 0,
                      /*environment=*/nullptr, /*currentDirectory=*/nullptr, &startup, &info_)) {
    // Null handles make Started false, so the destructor has nothing to close.
    info_ = {};
  }
}

Program::~Program() {
  if (!Started()) return;
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 99);
    // TerminateProcess returns before the process is gone; the wait lets it release its files
    // before a test removes their folder.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

HWND Program::WaitForDialog(const char* caption) {
  DialogSearch search{Id(), nullptr, caption};
  WaitUntil([&] {
    EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  return search.found;
}

HWND Program::FindOtherDialog(HWND main) const {
  // A null `main` excludes nothing, as no enumerated window is null.
  DialogSearch search{Id(), main, nullptr};
  EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<DWORD> Program::WaitForExit(DWORD milliseconds) {
  if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (!condition()) {
    // One more test after the deadline, so that a condition met during the last sleep still
    // counts. Even with 0 ms the condition is tested at least once.
    if (GetTickCount64() > deadline) return condition();
    Sleep(10);
  }
  return true;
}

void ClickAt(POINT screenPoint) {
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 across the primary screen.
  inputs[0].mi.dx = MulDiv(screenPoint.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
  // MulDiv rounds to the nearest, so the added 1 keeps the point from falling a pixel short. For y
  // = 100 on 768 lines, 8533 would scale back to 99.996, but 8534 gives 100.008.
  inputs[0].mi.dy = MulDiv(screenPoint.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  // The button events carry no position and act where this move has put the pointer.
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  Send({inputs[0], inputs[1], inputs[2]});
}

void ClickOn(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  ClickAt({(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2});
}

void TypeText(std::string_view ascii) {
  std::vector<INPUT> inputs;
  for (const char c : ascii) {
    for (const bool up : {false, true}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      // With KEYEVENTF_UNICODE the scan code holds the character itself, independent of the
      // keyboard layout.
      input.ki.wScan = static_cast<WORD>(static_cast<unsigned char>(c));
      input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      inputs.push_back(input);
    }
  }
  Send(inputs);
}

void PressKeys(std::initializer_list<WORD> virtualKeys) {
  std::vector<INPUT> inputs;
  for (const WORD key : virtualKeys) inputs.push_back(Key(key, false));
  // For Alt+F4 this gives Alt down, F4 down, F4 up, Alt up, so the modifier is held throughout.
  for (auto key = std::rbegin(virtualKeys); key != std::rend(virtualKeys); ++key) {
    inputs.push_back(Key(*key, true));
  }
  Send(inputs);
}

std::string TextOf(HWND window) {
  char text[1024] = {};
  // WM_GETTEXT is sent because GetWindowText does not fetch the text of a control in another
  // process. At most 1023 bytes come back, with longer text cut.
  const LRESULT length =
      SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return std::string(text, static_cast<std::size_t>(length));
}

std::ostream& operator<<(std::ostream& out, const BoxContent& box) {
  return out << "{text \"" << box.text << "\", caption \"" << box.caption << "\", "
             << (box.icon ? "icon" : "no icon") << "}";
}

BoxContent ReadBox(HWND box) {
  BoxContent content;
  content.caption = Utf8FromAnsi(TextOf(box));
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassName(child) != "Static" || !IsWindowVisible(child)) continue;
    // The static type is a number in the low bits and not a flag, so it is compared after masking.
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      content.icon = SendMessageA(child, STM_GETICON, 0, 0) != 0;
    } else {
      content.text = Utf8FromAnsi(TextOf(child));
    }
  }
  return content;
}

}  // namespace vellox::testing
