// The command line's line for each notice of the core, in the user's language, with what
// the dialog leaves out: the system's reason, the stream's offset, the size of the input.
#pragma once

#include <string>

#include "core/run/outcome_messages.h"
#include "res/message_catalog.h"

namespace vellox::cli {

// One line, without its newline: "CAPTION: SUBJECT[: REASON]", or the notice's own
// sentence where it has one.
std::string NoticeLine(Notice notice, const char* subject, const NoticeDetails& details,
                       Language language);

}  // namespace vellox::cli
