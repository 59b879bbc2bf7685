// The lines that `vellox scan` prints, one for each stream found.
#pragma once

#include <string>
#include <string_view>

#include "core/scan/stream_scanner.h"
#include "res/message_catalog.h"

namespace vellox::cli {

enum class ListingFormat { Text, JsonLines };

// One line for `stream`, ending in a newline. Text:
//   [FILE:]00007EDB format=zlib compressed=1234 decompressed=56789 level=2 window=32768
//   [FILE:]00007EDB format=gzip compressed=1234 decompressed=56789[ name="a.txt"]
//   [FILE:]00007EDB format=zip compressed=1234 decompressed=56789 data=00007F0A name="a.txt"
// each followed by " damaged: MESSAGE" for a damaged stream, in `language`; names quoted
// and escaped as JSON does. JSON lines carry the same fields, with "level" and "window"
// null but for zlib, "data" (where the deflate data starts) for every format, "name" and
// "damaged" null when there is none; "damaged" is English in every language, for scripts. A
// non-null `recipe` ("6/8/15/default" or "none") adds " recipe=RECIPE" to a complete stream's text
// and the key "recipe" (null for a damaged stream) to its JSON; only zlib streams have one: the
// others say "none" and null. A `file` that is not empty starts the text line and is the JSON
// line's first key.
std::string ListingLine(const FoundStream& stream, ListingFormat format, Language language,
                        const char* recipe = nullptr, std::string_view file = {});

}  // namespace vellox::cli
