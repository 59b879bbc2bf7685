// Every message the core shows, from one table: what happened gives the caption, the
// text and the style; only the subject (a path, or zlib's message) comes from the run.
#pragma once

#include "convert/message_owner.h"

namespace vellox {

enum class Notice {
  OpenFailed,     // subject: the input path
  TooLarge,       // subject: the input path
  BadOffset,      // a fixed text
  ReadFailed,     // subject: the input path
  BadHeader,      // subject: the input path
  Completed,      // a fixed text
  CreateFailed,   // subject: the output path
  WriteFailed,    // subject: the output path
  CodecFailed,    // subject: zlib's message, or null when zlib set none
  FolderFailed,   // subject: the folder
  AlreadyExists,  // subject: the file kept
  DoesNotFit,     // subject: the input, by how much and with what the closest attempt missed
};

// Shows the message of `notice` through `owner`; `subject` is ignored where the text is
// fixed.
void ShowNotice(Notice notice, const char* subject, MessageOwner& owner);

}  // namespace vellox
