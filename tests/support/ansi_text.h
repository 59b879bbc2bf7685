// Text of the ANSI code page (932 under the test command) as UTF-8 and back, so that tests
// can spell the texts they expect.
#pragma once

#include <string>
#include <string_view>

namespace vellox::testing {

std::string Utf8FromAnsi(std::string_view ansi);
std::string AnsiFromUtf8(std::string_view utf8);
std::wstring WideFromUtf8(std::string_view utf8);
// What the ANSI functions make of `wide`: characters the code page lacks become look-alikes
// (best fit) or the default character.
std::string BestFitAnsi(std::wstring_view wide);

}  // namespace vellox::testing
