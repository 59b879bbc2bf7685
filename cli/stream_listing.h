// The lines that `vellox scan` prints, one for each stream found.
#pragma once

#include <string>
#include <string_view>

#include "convert/stream_scanner.h"

namespace vellox::cli {

enum class ListingFormat { Text, JsonLines };

// One line for `stream`, ending in a newline. Text:
//   [FILE:]00007EDB compressed=1234 decompressed=56789 level=2 window=32768[ damaged: MESSAGE]
// JSON lines carry the same fields, with "damaged" null for a complete stream, and a
// "file" key first when `file` is not empty.
std::string ListingLine(const FoundStream& stream, ListingFormat format,
                        std::string_view file = {});

}  // namespace vellox::cli
