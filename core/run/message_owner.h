// Whoever owns the message boxes of a run: the dialog window, a printer on the command
// line, a recorder in the tests.
#pragma once

namespace vellox {

enum class Notice;
struct NoticeDetails;

// The two kinds of message; each owner shows them in its platform's way.
enum class MessageStyle {
  Completion,  // the completion notice: no icon
  Warning,     // every failure: the warning icon
};

class MessageOwner {
 public:
  // Shows one message and returns when the user has dismissed it.
  virtual void ShowMessage(const char* text, const char* caption, MessageStyle style) = 0;
  // Tells one notice of a run (outcome_messages.h). By default it is shown as the dialog
  // shows it, the table's caption and text through ShowMessage.
  virtual void Notify(Notice notice, const char* subject, const NoticeDetails& details);

 protected:
  ~MessageOwner() = default;
};

}  // namespace vellox
