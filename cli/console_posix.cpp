#include <unistd.h>

#include <cstdlib>

#include "cli/console.h"

namespace vellox::cli {

Language UserLanguage() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// A POSIX terminal shows what the locale says; UTF-8 needs nothing set.
void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace vellox::cli
