/*
 * Runs the dialog on the test's own thread and makes each wait finite. DialogSession joins the
 * loop as an idle handler and posts a quit message at the idle pass, so a pump returns to the
 * test. A message box blocks that pump inside its own modal loop, so ModalWatcher works from a
 * thread timer, which that inner loop also dispatches. CollectMessages joins the two: it starts a
 * command, lets the watcher read and close the boxes, and returns them once the session is idle.
 */
#include "tests/ui/ui_support.h"

#include <shlobj.h>

#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/support/ansi_text.h"

namespace vellox::testing {
namespace {

constexpr UINT kWatchPeriodMs = 20;
// A timer callback gets no user pointer, so Tick reaches its watcher through this variable. Only
// one watcher may therefore live at a time: a second would replace the first, and its destructor
// would clear the pointer.
ModalWatcher* activeWatcher = nullptr;

std::string WindowText(HWND window) {
  // The reported length may exceed the real one, so it only sizes the buffer, with one byte for
  // the NUL; the result uses the count actually copied.
  std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1);
  const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  return std::string(text.data(), static_cast<std::size_t>(length));
}

template <class Char>
HDROP MakeDropOf(const std::vector<std::basic_string<Char>>& names, POINT point) {
  // The extra character is the NUL that ends the list. GHND zeroes the block, so it is never
  // written explicitly. For the ANSI names "a" and "bc" the size is 20 + 1 + 2 + 3 = 26 bytes.
  std::size_t bytes = sizeof(DROPFILES) + sizeof(Char);
  for (const auto& name : names) bytes += (name.size() + 1) * sizeof(Char);
  const HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->pt = point;
  // Marks the point as client coordinates.
  files->fNC = FALSE;
  files->fWide = sizeof(Char) == sizeof(wchar_t);
  auto* next = reinterpret_cast<Char*>(files + 1);
  for (const auto& name : names) {
    std::memcpy(next, name.c_str(), (name.size() + 1) * sizeof(Char));
    next += name.size() + 1;
  }
  GlobalUnlock(memory);
  // The memory is not freed here; it passes to the caller with the handle.
  return static_cast<HDROP>(memory);
}

std::string ClassName(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

}  // namespace

// The loop must be registered before the dialog is created, because creation ends without a window
// when the module has no loop for this thread.
DialogSession::DialogSession() {
  module_.Init();
  module_.RegisterLoop(loop_);
  dialog_.CreateMainWindow();
  // After the dialog's own registration, so each pass sees the dialog's idle work done.
  loop_.AddIdle(*this);
  ShowWindow(Dialog(), SW_SHOWNORMAL);
}

DialogSession::~DialogSession() {
  // The window may already be gone after an exit test. Destroying it before the drain matters:
  // PeekMessage does not remove a pending WM_PAINT, which would keep the loop below running.
  if (Dialog() != nullptr) DestroyWindow(Dialog());
  // Leave nothing queued for the next test, the quit flag included.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  module_.UnregisterLoop();
  module_.Term();
}

int DialogSession::PumpUntilIdle() { return loop_.Run(); }

bool DialogSession::HandleIdle() {
  PostQuitMessage(kIdleReached);
  return false;
}

std::string DialogSession::Text(int controlId) const { return WindowText(Item(controlId)); }

void DialogSession::Type(int controlId, std::string_view characters) const {
  for (const char c : characters) {
    // Without the cast a byte from 0x80 up would be sign-extended, and 0x88 would arrive as a huge
    // WPARAM.
    PostMessageA(Item(controlId), WM_CHAR, static_cast<unsigned char>(c), 1);
  }
}

void DialogSession::Fill(int controlId, const std::string& text) const {
  // EM_REPLACESEL notifies the dialog as typing does.
  SendMessageA(Item(controlId), EM_SETSEL, 0, -1);
  SendMessageA(Item(controlId), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

void DialogSession::FillWide(int controlId, const std::wstring& text) const {
  SendMessageW(Item(controlId), EM_SETSEL, 0, -1);
  SendMessageW(Item(controlId), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Posted, because a sent click would not return until the box opened by its handler was closed.
void DialogSession::Click(int controlId) const { PostMessageA(Item(controlId), BM_CLICK, 0, 0); }

std::ostream& operator<<(std::ostream& out, const ShownMessage& message) {
  return out << "{text \"" << message.text << "\", caption \"" << message.caption << "\", "
             << (message.warningIcon ? "warning icon" : "no icon") << "}";
}

ModalWatcher::ModalWatcher(HWND main, std::function<bool(HWND)> act)
    : main_(main), act_(std::move(act)) {
  activeWatcher = this;
  timer_ = SetTimer(nullptr, 0, kWatchPeriodMs, &ModalWatcher::Tick);
}

ModalWatcher::~ModalWatcher() {
  KillTimer(nullptr, timer_);
  activeWatcher = nullptr;
}

void CALLBACK ModalWatcher::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (activeWatcher != nullptr) activeWatcher->Look();
}

// A visible dialog window of this thread, other than the main one, not handled yet.
struct ModalSearch {
  HWND main;
  const std::set<HWND>* seen;
  HWND found = nullptr;
};

// Stops at the first match, so one look handles at most one window and others wait for the next
// tick.
BOOL CALLBACK FindNewModal(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<ModalSearch*>(context);
  if (window == search.main || ClassName(window) != "#32770" || !IsWindowVisible(window) ||
      search.seen->contains(window)) {
    return TRUE;
  }
  search.found = window;
  return FALSE;
}

void ModalWatcher::Look() {
  ModalSearch search{main_, &seen_};
  EnumThreadWindows(GetCurrentThreadId(), &FindNewModal, reinterpret_cast<LPARAM>(&search));
  if (search.found != nullptr && act_(search.found)) seen_.insert(search.found);
}

ShownMessage ReadMessageBox(HWND box) {
  ShownMessage shown;
  shown.caption = Utf8FromAnsi(WindowText(box));
  // System icons are shared, so loading one again gives the same handle and comparing handles is
  // enough.
  const HICON warning = LoadIconA(nullptr, IDI_WARNING);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassName(child) != "Static" || !IsWindowVisible(child)) continue;
    // A box has separate static controls for icon and text; the type bits of the style tell them
    // apart.
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      shown.warningIcon =
          reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0)) == warning;
    } else {
      shown.text = Utf8FromAnsi(WindowText(child));
    }
  }
  return shown;
}

std::vector<ShownMessage> CollectMessages(DialogSession& session,
                                          const std::function<void()>& start) {
  std::vector<ShownMessage> shown;
  // Must exist before the command starts. The box is read before the button is pressed, since
  // pressing destroys it, and the checks do not stop the callback, so a failed one still closes
  // the box and the pump can end.
  ModalWatcher watcher(session.Dialog(), [&](HWND box) {
    shown.push_back(ReadMessageBox(box));
    EXPECT_EQ(GetWindow(box, GW_OWNER), session.Dialog());
    EXPECT_FALSE(IsWindowEnabled(session.Dialog())) << "the box is not modal to the dialog";
    PressButton(box, IDOK);
    return true;
  });
  start();
  EXPECT_EQ(session.PumpUntilIdle(), kIdleReached);
  return shown;
}

HDROP MakeDrop(const std::vector<std::string>& names, POINT point) {
  return MakeDropOf(names, point);
}
HDROP MakeWideDrop(const std::vector<std::wstring>& names, POINT point) {
  return MakeDropOf(names, point);
}

void PressButton(HWND dialog, int controlId) {
  SendMessageA(GetDlgItem(dialog, controlId), BM_CLICK, 0, 0);
}

}  // namespace vellox::testing
