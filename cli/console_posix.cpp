#include "cli/console.h"

#include <unistd.h>

#include <cstdlib>

namespace vellox::cli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// POSIX streams carry bytes as they are.
void UseBinaryMode(std::FILE*) {}

Language UserLanguage() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// A POSIX terminal shows what the locale says; UTF-8 needs nothing set.
void PrepareConsole() {}

std::string Utf8FromSystemText(std::string_view text) { return std::string(text); }

// The arguments are the bytes that were passed: nothing converts them.
std::optional<std::size_t> FirstAlteredArgument(std::span<const char* const>) {
  return std::nullopt;
}

}  // namespace vellox::cli
