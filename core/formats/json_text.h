// Text as a JSON string, for the listings and the manifest that scripts read.
#pragma once

#include <string>
#include <string_view>

namespace vellox {

// Quoted as JSON quotes it. Bytes that are not UTF-8 (a gzip name is ISO 8859-1, a zip
// name may be in a DOS code page) are read as ISO 8859-1, so that the line stays UTF-8.
std::string JsonString(std::string_view text);

}  // namespace vellox
