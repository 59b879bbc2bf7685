// The dialog's texts as UTF-8, whatever the build compiled them to, so that tests can
// compare them with the command line's table.
#pragma once

#include <string>

namespace vellox::testing {

// `dialogText` (code page 932 in the Windows build) in UTF-8.
std::string DialogTextAsUtf8(const char* dialogText);

}  // namespace vellox::testing
