#include <cstdio>
#include <span>

#include "cli/argument_check.h"
#include "cli/command_line.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  vellox::cli::UseBinaryMode(stdin);
  vellox::cli::UseBinaryMode(stdout);
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  if (const auto altered = vellox::cli::FirstAlteredArgument(args)) {
    std::fprintf(stderr,
                 "vellox: argument %zu (%s) holds a character that this system's code page "
                 "cannot: it would name another file\n",
                 *altered + 1, args[*altered]);
    return vellox::cli::kExitUsage;
  }
  return vellox::cli::DispatchCommandLine(args, stdout, stderr);
}
