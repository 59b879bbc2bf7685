#include "app/dialog_window.h"

namespace vellox::app {
namespace {

// The object whose window is being created on this thread. The creation parameter stays 0,
// so the dialog procedure takes its object from here on the window's first message.
thread_local DialogWindow* creatingDialog = nullptr;

// The messages whose result is the dialog procedure's own return value rather than the
// stored message result.
bool ReturnsResultDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

HWND DialogWindow::Create(HINSTANCE instance, WORD templateId) {
  creatingDialog = this;
  const HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(templateId), /*parent=*/nullptr,
                                         &DialogWindow::DialogProcedure, /*initParam=*/0);
  creatingDialog = nullptr;
  // A window destroyed during its initialisation may still be returned; it is gone all the same.
  return window != nullptr && window == window_ ? window : nullptr;
}

INT_PTR CALLBACK DialogWindow::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrA(window, DWLP_USER));
  if (self == nullptr) {
    self = creatingDialog;
    if (self == nullptr) return FALSE;
    creatingDialog = nullptr;
    self->window_ = window;
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
  }

  LRESULT result = 0;
  const bool handled = self->ProcessMessage(message, wParam, lParam, result);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    self->window_ = nullptr;
  }
  if (!handled) return FALSE;
  if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
  SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace vellox::app
