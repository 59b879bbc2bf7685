#include <cstdio>
#include <span>

#include "cli/command_line.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  vellox::cli::UseBinaryMode(stdin);
  vellox::cli::UseBinaryMode(stdout);
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  return vellox::cli::DispatchCommandLine(args, stdout, stderr);
}
