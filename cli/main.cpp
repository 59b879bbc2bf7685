/*
 * Prepares the streams and console before any byte passes through them, refuses arguments that
 * were altered on the way in, and hands the rest to DispatchCommandLine, whose result is the exit
 * status.
 */
#include <cstdio>
#include <span>

#include "cli/command_line.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  vellox::cli::UseBinaryMode(stdin);
  vellox::cli::UseBinaryMode(stdout);
  vellox::cli::PrepareConsole();
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  const vellox::Language language = vellox::cli::UserLanguage();
  if (const auto altered = vellox::cli::FirstAlteredArgument(args)) {
    // The position counts from 0, so the message adds 1.
    const std::string refusal = vellox::CatalogText(
        vellox::MessageId::ArgumentAltered, language,
        {std::to_string(*altered + 1), vellox::cli::Utf8FromSystemText(args[*altered])});
    std::fprintf(stderr, "vellox: %s\n", refusal.c_str());
    return vellox::cli::kExitUsage;
  }
  return vellox::cli::DispatchCommandLine(args, stdout, stderr, stdin, language);
}
