/*
 * Converts text between code pages by way of UTF-16: Widen decodes, Narrow encodes, and the public
 * functions choose the code pages. Both helpers call the Windows function twice, first without a
 * buffer to learn the length, then to fill a string of that size.
 */
#include <windows.h>

#include "tests/support/ansi_text.h"

namespace vellox::testing {
namespace {

std::wstring Widen(std::string_view text, UINT from) {
  // The Windows function fails on a length of zero, so empty text returns early.
  if (text.empty()) return {};
  const int wideLength =
      MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), wide.data(), wideLength);
  return wide;
}

std::string Narrow(std::wstring_view wide, UINT to) {
  if (wide.empty()) return {};
  const int wideLength = static_cast<int>(wide.size());
  // The explicit input length keeps a terminating NUL out of the count. For CP_UTF8 the last two
  // arguments must be null.
  const int length =
      WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(to, 0, wide.data(), wideLength, result.data(), length, nullptr, nullptr);
  return result;
}

std::string Convert(std::string_view text, UINT from, UINT to) {
  return Narrow(Widen(text, from), to);
}

}  // namespace

std::string Utf8FromAnsi(std::string_view ansi) { return Convert(ansi, CP_ACP, CP_UTF8); }
std::string AnsiFromUtf8(std::string_view utf8) { return Convert(utf8, CP_UTF8, CP_ACP); }
std::wstring WideFromUtf8(std::string_view utf8) { return Widen(utf8, CP_UTF8); }
std::string BestFitAnsi(std::wstring_view wide) { return Narrow(wide, CP_ACP); }

}  // namespace vellox::testing
