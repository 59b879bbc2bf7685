#include "app/message_loop.h"

#include <ranges>

namespace vellox::app {
namespace {

// Messages that arrive in floods while nothing changes; they do not make an idle pass due.
// 0x0118 is the caret-blink timer of edit controls, which has no public name.
bool IsQuiet(UINT message) {
  return message == WM_PAINT || message == WM_NCMOUSEMOVE || message == 0x0118 ||
         message == WM_MOUSEMOVE;
}

}  // namespace

int MessageLoop::Run() {
  bool idleDue = true;
  for (;;) {
    while (idleDue && !PeekMessageA(&current_, /*window=*/nullptr, 0, 0, PM_NOREMOVE)) {
      RunIdlePass();
      idleDue = false;
    }
    const BOOL got = GetMessageA(&current_, /*window=*/nullptr, 0, 0);
    if (got == -1) continue;
    if (got == 0) return static_cast<int>(current_.wParam);
    if (!Filter(current_)) {
      TranslateMessage(&current_);
      DispatchMessageA(&current_);
    }
    if (!IsQuiet(current_.message)) idleDue = true;
  }
}

// The filter added last is asked first.
bool MessageLoop::Filter(MSG& message) {
  for (MessageFilter* filter : std::views::reverse(filters_)) {
    if (filter->FilterMessage(message)) return true;
  }
  return false;
}

void MessageLoop::RunIdlePass() {
  for (IdleHandler* handler : idleHandlers_) handler->HandleIdle();
}

}  // namespace vellox::app
