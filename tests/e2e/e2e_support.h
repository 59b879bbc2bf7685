// Driving vellox.exe from another process as a user would: start it, find its windows,
// click and type through the system's input queue, read what it shows, wait for its end.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellox::testing {

// A program that the build puts beside this test program, such as "vellox.exe".
std::string ProgramPath(const char* name);
inline std::string VelloxPath() { return ProgramPath("vellox.exe"); }

// One started program; ended by force if it is still running when the object goes.
class Program {
 public:
  // Starts `exe` with `arguments`; `showWindow` goes into the start-up information when given.
  Program(const std::string& exe, const std::string& arguments = "",
          std::optional<WORD> showWindow = std::nullopt);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return info_.hProcess != nullptr; }
  DWORD Id() const { return info_.dwProcessId; }
  // Its top-level dialog window with this caption, once it exists; null after the timeout.
  HWND WaitForDialog(const char* caption);
  // A dialog window of the program other than `main` (a message box), or null.
  HWND FindOtherDialog(HWND main) const;
  // The exit code, or nullopt if the program is still running after the timeout.
  std::optional<DWORD> WaitForExit(DWORD milliseconds = 10000);

 private:
  PROCESS_INFORMATION info_{};
};

// Polls `condition` every 10 ms until it holds or `milliseconds` pass; returns its last value.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = 10000);

// Input through the system's queue, as the mouse and keyboard deliver it.
void ClickAt(POINT screenPoint);
void ClickOn(HWND window);
void TypeText(std::string_view ascii);
void PressKeys(std::initializer_list<WORD> virtualKeys);  // held in order, released in reverse

// A window's text, asked of its own process.
std::string TextOf(HWND window);

// What a message box shows, read from outside: caption and text as UTF-8, and whether it
// shows an icon.
struct BoxContent {
  std::string text;
  std::string caption;
  bool icon = false;
  bool operator==(const BoxContent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const BoxContent& box);
BoxContent ReadBox(HWND box);

}  // namespace vellox::testing
