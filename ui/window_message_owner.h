// Message boxes owned by a window: modal to it, so it takes no input while one is up.
#pragma once

#include <windows.h>

#include "core/run/message_owner.h"

namespace vellox::ui {

class WindowMessageOwner final : public MessageOwner {
 public:
  explicit WindowMessageOwner(HWND owner) : owner_(owner) {}

  void ShowMessage(const char* text, const char* caption, MessageStyle style) override {
    MessageBoxA(owner_, text, caption,
                style == MessageStyle::Completion ? MB_OK : MB_OK | MB_ICONWARNING);
  }

 private:
  HWND owner_;
};

}  // namespace vellox::ui
