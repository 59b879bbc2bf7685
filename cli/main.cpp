#include <cstdio>
#include <span>

#include "cli/command_line.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  vellox::cli::PrepareConsole();
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  const vellox::cli::Console console{stdout, stderr, vellox::cli::UserLanguage(),
                                     vellox::cli::IsTerminal(stderr)};
  return vellox::cli::DispatchCommandLine(args, console);
}
