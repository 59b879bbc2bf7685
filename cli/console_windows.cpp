#include "cli/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/files/exact_ansi.h"

namespace vellox::cli {
namespace {

UINT consoleCodePageBefore = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePageBefore); }

// The position of the first of `args` that is not exactly the ANSI code page's form of the
// wide argument at the same position; a missing wide argument counts as a difference.
std::optional<std::size_t> FirstArgumentNotMatching(std::span<const char* const> args,
                                                    std::span<const wchar_t* const> wideArgs) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i >= wideArgs.size() || ansi::ExactAnsi(wideArgs[i]) != std::string_view(args[i])) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

// A console, not merely a character device: _isatty is true for NUL as well.
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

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

std::string Utf8FromSystemText(std::string_view text) {
  if (GetACP() == CP_UTF8 || text.empty()) return std::string(text);
  const int size = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), size, /*wide=*/nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wideLength);
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, /*utf8=*/nullptr, 0,
                                         /*defaultChar=*/nullptr, /*usedDefault=*/nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// With the UTF-8 code page of the program's manifest every argument converts exactly; a
// system that ignores the manifest leaves the older code page in force.
std::optional<std::size_t> FirstAlteredArgument(std::span<const char* const> args) {
  if (GetACP() == CP_UTF8) return std::nullopt;
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(
      CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  // Without the wide command line nothing can be vouched for.
  if (wide == nullptr || count < 1)
    return args.empty() ? std::nullopt : std::optional<std::size_t>(0);
  return FirstArgumentNotMatching(
      args, std::span<const wchar_t* const>(wide.get() + 1, static_cast<std::size_t>(count - 1)));
}

}  // namespace vellox::cli
