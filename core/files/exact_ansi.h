// Names as the ANSI code page holds them. The ANSI functions replace a character that the
// code page lacks by a look-alike ("best fit") or by a default character, and so can name
// another file than the one meant; these tests find such names before any file call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellox::ansi {

// The ANSI code page's form of `wide`, or nullopt when a character of it has no exact form
// there.
std::optional<std::string> ExactAnsi(std::wstring_view wide);

// Whether `ansi` is exactly what `wide` is in the ANSI code page, or the first bytes of it
// where the platform cut the ANSI text to a buffer.
bool AnsiHoldsExactly(std::string_view ansi, std::wstring_view wide);

}  // namespace vellox::ansi
