/*
 * Turns a notice into the caption, text and style of a message, through one constant table indexed
 * by the notice's value. ShowNotice only forwards to the owner; an owner that keeps the default
 * Notify comes back here through DialogMessageFor. The table's order is checked at compile time,
 * so the lookup needs no search.
 */
#include "core/run/outcome_messages.h"

#include <cstddef>

#include "res/message_texts.h"

namespace vellox {
namespace {

struct NoticeForm {
  Notice notice;
  const char* caption;
  // The text when it is always the same; null when it is the subject.
  const char* fixedText;
  MessageStyle style;
};

constexpr MessageStyle kWarning = MessageStyle::Warning;

// In the order of Notice, which ShowNotice relies on.
constexpr NoticeForm kNoticeForms[] = {
    {Notice::OpenFailed, texts::kCaptionOpenFailed, nullptr, kWarning},
    {Notice::TooLarge, texts::kCaptionTooLarge, nullptr, kWarning},
    {Notice::BadOffset, texts::kCaptionError, texts::kTextBadOffset, kWarning},
    {Notice::ReadFailed, texts::kCaptionReadFailed, nullptr, kWarning},
    {Notice::BadHeader, texts::kCaptionBadHeader, nullptr, kWarning},
    {Notice::Completed, texts::kCaptionCompleted, texts::kTextCompleted, MessageStyle::Completion},
    {Notice::CreateFailed, texts::kCaptionCreateFailed, nullptr, kWarning},
    {Notice::WriteFailed, texts::kCaptionWriteFailed, nullptr, kWarning},
    {Notice::CodecFailed, texts::kCaptionZlib, nullptr, kWarning},
    {Notice::FolderFailed, texts::kCaptionFolderFailed, nullptr, kWarning},
    {Notice::AlreadyExists, texts::kCaptionAlreadyExists, nullptr, kWarning},
    {Notice::PartialKept, texts::kCaptionZlib, nullptr, kWarning},
    {Notice::Refused, texts::kCaptionBadHeader, nullptr, kWarning},
};

// OpenFailed must be in row 0, TooLarge in row 1 and so on; two swapped rows stop the build
// instead of giving wrong captions.
constexpr bool InNoticeOrder() {
  std::size_t index = 0;
  for (const NoticeForm& form : kNoticeForms) {
    if (static_cast<std::size_t>(form.notice) != index++) return false;
  }
  return true;
}
static_assert(InNoticeOrder(), "one row for each Notice, in its order");

}  // namespace

void ShowNotice(Notice notice, const char* subject, MessageOwner& owner,
                const NoticeDetails& details) {
  owner.Notify(notice, subject, details);
}

DialogMessage DialogMessageFor(Notice notice, const char* subject) {
  // Completed, for example, has the value 5 and takes the sixth row, whose fixed text wins over
  // any subject.
  const NoticeForm& form = kNoticeForms[static_cast<std::size_t>(notice)];
  const char* text = form.fixedText;
  // zlib leaves its message unset for some failures (a truncated stream, a dictionary).
  if (text == nullptr) text = subject != nullptr ? subject : texts::kTextUnknownError;
  // The text may be `subject` itself, not a copy, so the caller's string must outlive the message.
  return {text, form.caption, form.style};
}

}  // namespace vellox
