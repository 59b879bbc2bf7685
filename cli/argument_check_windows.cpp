#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string_view>

#include "cli/argument_check.h"
#include "cli/argument_check_windows.h"
#include "core/files/exact_ansi.h"

namespace vellox::cli {

std::optional<std::size_t> FirstArgumentNotMatching(std::span<const char* const> args,
                                                    std::span<const wchar_t* const> wideArgs) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i >= wideArgs.size() || ansi::ExactAnsi(wideArgs[i]) != std::string_view(args[i])) {
      return i;
    }
  }
  return std::nullopt;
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
