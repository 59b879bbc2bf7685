/*
 * Converts wide names to the ANSI code page in two passes, one to measure and one to fill,
 * refusing any that needs the default character.
 */
#include "core/files/exact_ansi.h"

#include <windows.h>

namespace vellox::ansi {

std::optional<std::string> ExactAnsi(std::wstring_view wide) {
  // WideCharToMultiByte fails on a length of zero, which would look like an inexact name below.
  if (wide.empty()) return std::string();
  const int wideLength = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                         nullptr, 0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, text.data(), length,
                      nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return text;
}

bool AnsiHoldsExactly(std::string_view ansi, std::wstring_view wide) {
  const std::optional<std::string> exact = ExactAnsi(wide);
  // An empty `ansi` passes whenever `wide` converts.
  return exact && exact->starts_with(ansi);
}

}  // namespace vellox::ansi
