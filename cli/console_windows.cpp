#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "cli/console.h"

namespace vellox::cli {
namespace {

UINT consoleCodePageBefore = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePageBefore); }

}  // namespace

Language UserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::Japanese
                                                                    : Language::English;
}

// A console shows bytes in its own output code page, the OEM one unless told otherwise.
// The console outlives the program, so its code page is put back at exit.
void PrepareConsole() {
  consoleCodePageBefore = GetConsoleOutputCP();
  if (consoleCodePageBefore == 0 || consoleCodePageBefore == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace vellox::cli
