/*
 * Converts wide text to the ANSI code page only when no character has to be replaced, and reads
 * window text wide for that test.
 */
#include "ui/exact_ansi.h"

namespace vellox::ui {

std::optional<std::string> ExactAnsi(std::wstring_view wide) {
  // WideCharToMultiByte fails on a zero length, which would make empty text look unrepresentable.
  if (wide.empty()) return std::string();
  const int wideLength = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                         nullptr, 0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, ansi.data(), length,
                      nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return ansi;
}

bool AnsiHoldsExactly(std::string_view ansi, std::wstring_view wide) {
  const std::optional<std::string> exact = ExactAnsi(wide);
  // A prefix is enough, so text cut short by its buffer passes: "ab" against L"abc".
  return exact && exact->starts_with(ansi);
}

std::wstring WideWindowText(HWND window) {
  // The extra element takes the terminating NUL, which the resize drops.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

}  // namespace vellox::ui
