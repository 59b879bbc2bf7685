// Whoever owns the message boxes of a run: the dialog window, a printer on the command
// line, a recorder in the tests.
#pragma once

namespace vellox {

// The two styles that runs use; the values are those of the platform's message box.
enum class MessageStyle : unsigned {
  Ok = 0x00,       // MB_OK: the completion notice
  Warning = 0x30,  // MB_OK | MB_ICONWARNING: every failure
};

class MessageOwner {
 public:
  // Shows one message and returns when the user has dismissed it.
  virtual void ShowMessage(const char* text, const char* caption, MessageStyle style) = 0;

 protected:
  ~MessageOwner() = default;
};

}  // namespace vellox
