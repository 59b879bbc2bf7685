// Driving the real main dialog inside the test process: its own module, loop and dialog,
// the loop run until it is idle, input posted as the keyboard would deliver it, and the
// modal windows that the dialog opens read and closed from a timer.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_module.h"
#include "app/message_loop.h"
#include "tests/support/ansi_text.h"
#include "ui/main_dialog.h"

namespace vellox::testing {

// The quit code with which PumpUntilIdle ends the loop at its idle pass.
inline constexpr int kIdleReached = 0x1D1E;

class DialogSession final : public app::IdleHandler {
 public:
  // Creates and shows the dialog; the loop has not run yet.
  DialogSession();
  ~DialogSession();
  DialogSession(const DialogSession&) = delete;
  DialogSession& operator=(const DialogSession&) = delete;

  // Runs the real loop until its next idle pass, after the dialog's own idle work; returns
  // kIdleReached, or the dialog's quit code when it ended the loop itself.
  int PumpUntilIdle();

  HWND Dialog() const { return dialog_.Window(); }
  HWND Item(int controlId) const { return GetDlgItem(Dialog(), controlId); }
  std::string Text(int controlId) const;
  bool Enabled(int controlId) const { return IsWindowEnabled(Item(controlId)) != FALSE; }

  // Posts keystrokes to the control as characters; "\b" is Backspace.
  void Type(int controlId, std::string_view characters) const;
  // Replaces the field's text the way a paste over a selection does.
  void Fill(int controlId, const std::string& text) const;
  // The same with wide text, as a paste from another program brings it.
  void FillWide(int controlId, const std::wstring& text) const;
  // Posts a click to a push button.
  void Click(int controlId) const;

  bool HandleIdle() override;

 private:
  app::AppModule module_;
  app::MessageLoop loop_;
  ui::MainDialog dialog_{module_};
};

// What a message box showed.
struct ShownMessage {
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  bool warningIcon = false;
  bool operator==(const ShownMessage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownMessage& message);

// Calls `act` on every dialog window (class #32770) other than `main` that appears on this
// thread while the watcher lives, owned or not, so that a box with the wrong owner fails a
// test instead of hanging it; again at the next look while `act` returns false (not ready
// yet), then never again for that window. Looks every 20 ms from a thread timer, which the
// modal loops of message boxes and file dialogs dispatch.
class ModalWatcher {
 public:
  ModalWatcher(HWND main, std::function<bool(HWND)> act);
  ~ModalWatcher();
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void Look();

  HWND main_;
  std::function<bool(HWND)> act_;
  std::set<HWND> seen_;
  UINT_PTR timer_;
};

// Reads a message box: its caption, its text and whether it shows the warning icon.
ShownMessage ReadMessageBox(HWND box);

// Calls `start`, pumps the session's loop until it is idle again, and returns every message
// box that appeared meanwhile; each is read, checked to be modal to the dialog, and closed
// with OK.
std::vector<ShownMessage> CollectMessages(DialogSession& session,
                                          const std::function<void()>& start);

// A drop handle as the shell builds one: DROPFILES, then the names (ANSI or wide), each
// ending in NUL, and one more NUL.
HDROP MakeDrop(const std::vector<std::string>& names, POINT point);
HDROP MakeWideDrop(const std::vector<std::wstring>& names, POINT point);
// Presses a button of a dialog as a click would.
void PressButton(HWND dialog, int controlId);

}  // namespace vellox::testing
