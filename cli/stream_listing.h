// The lines that `vellox scan` prints, one for each stream found.
#pragma once

#include <string>
#include <string_view>

#include "convert/stream_scanner.h"

namespace vellox::cli {

enum class ListingFormat { Text, JsonLines };

// One line for `stream`, ending in a newline. Text:
//   [FILE:]00007EDB compressed=1234 decompressed=56789 level=2 window=32768[ damaged: MESSAGE]
// or for raw deflate, which has no header to give a level and a window:
//   [FILE:]00007EDB compressed=1234 decompressed=56789 format=deflate
// JSON lines carry the same fields, with "damaged" null for a complete stream; a raw
// stream's has "level" and "window" null and the key "format":"deflate". A non-null
// `recipe` ("6/8/15/default" or "none") adds " recipe=RECIPE" to a complete zlib
// stream's text and the key "recipe" (null for a damaged or raw stream) to its JSON. A `file`
// that is not empty starts the text line and is the JSON line's first key.
std::string ListingLine(const FoundStream& stream, ListingFormat format,
                        const char* recipe = nullptr, std::string_view file = {});

}  // namespace vellox::cli
