// Text of the ANSI code page (932 under the test command) as UTF-8 and back, so that tests
// can spell the texts they expect.
#pragma once

#include <string>
#include <string_view>

namespace vellox::testing {

std::string Utf8FromAnsi(std::string_view ansi);
std::string AnsiFromUtf8(std::string_view utf8);

}  // namespace vellox::testing
