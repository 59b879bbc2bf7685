/*
 * Notify's default drops the details and passes what the notice table gives to the owner's own
 * ShowMessage.
 */
#include "core/run/message_owner.h"

#include "core/run/outcome_messages.h"

namespace vellox {

void MessageOwner::Notify(Notice notice, const char* subject, const NoticeDetails&) {
  const DialogMessage message = DialogMessageFor(notice, subject);
  ShowMessage(message.text, message.caption, message.style);
}

}  // namespace vellox
