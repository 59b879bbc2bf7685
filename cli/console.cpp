/*
 * Decides by the first locale value that is set and not empty, so "C" ahead of "ja_JP.UTF-8" gives
 * English.
 */
#include "cli/console.h"

#include <string_view>

namespace vellox::cli {

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* locale : {lcAll, lcMessages, lang}) {
    if (locale == nullptr || locale[0] == '\0') continue;
    return std::string_view(locale).starts_with("ja") ? Language::Japanese : Language::English;
  }
  return Language::English;
}

}  // namespace vellox::cli
