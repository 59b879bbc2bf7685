/*
 * Flushes a stream and reports through the message owner if its output failed to get out.
 */
#include "cli/printed_output.h"

#include "core/run/outcome_messages.h"

namespace vellox::cli {

bool PrintedOut(std::FILE* out, MessageOwner& owner) {
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return true;
  ShowNotice(Notice::WriteFailed, "stdout", owner);
  return false;
}

}  // namespace vellox::cli
