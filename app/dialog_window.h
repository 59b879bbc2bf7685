// A modeless dialog created from a template, each of whose messages, from the first one
// on, goes to the object's ProcessMessage.
#pragma once

#include <windows.h>

namespace vellox::app {

class DialogWindow {
 public:
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Creates the window from template `templateId` of `instance`, with no parent and an
  // initialisation parameter of 0. Returns the window, or null when none was created (for
  // instance when the template is missing) or it was destroyed while being initialised.
  HWND Create(HINSTANCE instance, WORD templateId);

  // The window; null before Create and again once the window has been destroyed.
  HWND Window() const { return window_; }

 protected:
  DialogWindow() = default;
  ~DialogWindow() = default;

  // Handles one message and stores its result; false leaves the message to the platform's
  // default dialog processing.
  virtual bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

 private:
  static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
};

}  // namespace vellox::app
