#include <windows.h>

#include <string>

#include "tests/support/dialog_text.h"

namespace vellox::testing {

// The Windows build compiles them as Shift_JIS, whatever the code page the tests run in.
std::string DialogTextAsUtf8(const char* dialogText) {
  constexpr UINT kShiftJis = 932;
  const int wideLength = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, dialogText, -1,
                                             /*wide=*/nullptr, 0);
  if (wideLength <= 0) return "(not Shift_JIS)";
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, dialogText, -1, wide.data(), wideLength);
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, /*utf8=*/nullptr, 0,
                                         /*defaultChar=*/nullptr, /*usedDefault=*/nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
  utf8.pop_back();  // the terminating NUL
  return utf8;
}

}  // namespace vellox::testing
