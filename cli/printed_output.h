// Standard output carries what a script reads (a listing, the paths written, the help): a
// run whose printing did not get out has failed, whatever else it did.
#pragma once

#include <cstdio>

#include "core/run/message_owner.h"

namespace vellox::cli {

// True when all that was printed on `out` got out; otherwise shows the write failure of
// stdout through `owner`.
bool PrintedOut(std::FILE* out, MessageOwner& owner);

}  // namespace vellox::cli
