// A window's behaviour as an ordered table of rows: message, what it matches, handler. The
// first matching row handles the message; a message no row matches is left to the platform.
#pragma once

#include <windows.h>

#include <span>

namespace vellox::app {

// What a row matches in a message's first parameter; the id and the code are the low and
// the high 16 bits of a WM_COMMAND.
struct MessageMatch {
  enum class On { Always, ControlId, NotificationCode };
  On on = On::Always;
  WORD value = 0;

  bool Matches(WPARAM wParam) const {
    switch (on) {
      case On::ControlId:
        return LOWORD(wParam) == value;
      case On::NotificationCode:
        return HIWORD(wParam) == value;
      case On::Always:
        break;
    }
    return true;
  }
};

inline constexpr MessageMatch kAlways{};
constexpr MessageMatch ControlId(WORD id) { return {MessageMatch::On::ControlId, id}; }
constexpr MessageMatch NotificationCode(WORD code) {
  return {MessageMatch::On::NotificationCode, code};
}

template <class Window>
struct MessageRow {
  UINT message;
  MessageMatch match;
  LRESULT (Window::*handler)(WPARAM, LPARAM);
};

// Offers the message to the rows in order; true, with the handler's result, when one took it.
template <class Window>
bool RouteThroughMap(std::span<const MessageRow<Window>> rows, Window& window, UINT message,
                     WPARAM wParam, LPARAM lParam, LRESULT& result) {
  for (const MessageRow<Window>& row : rows) {
    if (row.message == message && row.match.Matches(wParam)) {
      result = (window.*row.handler)(wParam, lParam);
      return true;
    }
  }
  return false;
}

}  // namespace vellox::app
