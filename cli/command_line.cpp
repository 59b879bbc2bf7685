/*
 * Turns the argument words into one action and its exit status. The program's own options and
 * "help" are dealt with first; only then is the first word looked up in the command table, and a
 * request for help among a command's words is answered before its run function is called. Misuse
 * ends in kExitUsage, with a usage line or, for a near miss in the command's name, a hint alone.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <zlib.h>

#include "cli/command_table.h"
#include "cli/command_words.h"
#include "cli/console.h"
#include "cli/message_printer.h"

namespace vellox::cli {
namespace {

// One line naming every command, for a command line that names none of them.
std::string ProgramUsageLine() {
  std::string line = "usage: vellox ";
  for (const CommandUsage& command : Commands()) {
    // The line ends in a space only before the first name, so that one gets the brace and the
    // others a bar: "{expand|compress|scan".
    line += line.back() == ' ' ? '{' : '|';
    line += command.name;
  }
  return line + "} [OPTIONS] OPERANDS... (vellox --help, vellox help COMMAND)\n";
}

int ProgramUsageError(std::FILE* err) {
  std::fputs(ProgramUsageLine().c_str(), err);
  return kExitUsage;
}

// Says why, then gives the usage line.
int ProgramUsageError(const UsageError& error, std::FILE* err, Language language) {
  std::fprintf(err, "%s\n", UsageErrorLine(error, language).c_str());
  return ProgramUsageError(err);
}

// The result of fputs is not looked at: PrintedOut decides the status, so help or a version that
// could not be printed can still end in kExitFailed.
int Print(const std::string& text, std::FILE* out, std::FILE* err, Language language) {
  std::fputs(text.c_str(), out);
  MessagePrinter printer(err, language);
  return PrintedOut(out, printer) ? kExitCompleted : kExitFailed;
}

// A word that starts with '-' is no command but an option unknown to the program.
int UnknownCommand(std::string_view word, std::FILE* err, Language language) {
  if (word.starts_with('-'))
    return ProgramUsageError({UsageProblem::UnknownOption, word}, err, language);
  // The messages take the converted text, while the search for a close name works on the word as
  // it was typed.
  const std::string named = Utf8FromSystemText(word);
  const CommandUsage* closest = ClosestCommand(word);
  if (closest == nullptr) {
    const std::string said = CatalogText(MessageId::UnknownCommandAlone, language, {named});
    std::fprintf(err, "vellox: %s\n", said.c_str());
    return ProgramUsageError(err);
  }
  const std::string hint =
      CatalogText(MessageId::UnknownCommand, language, {named, std::string(closest->name)});
  std::fprintf(err, "vellox: %s\n", hint.c_str());
  return kExitUsage;
}

// vellox help [COMMAND]
int RunHelp(std::span<const char* const> topics, std::FILE* out, std::FILE* err,
            Language language) {
  if (topics.empty()) return Print(ProgramHelp(), out, err, language);
  // The second topic is the first word too many, so that is the one the message names.
  if (topics.size() > 1)
    return ProgramUsageError({UsageProblem::ExtraOperand, topics[1]}, err, language);
  const CommandUsage* command = FindCommand(topics[0]);
  if (command == nullptr) return UnknownCommand(topics[0], err, language);
  return Print(CommandHelp(*command), out, err, language);
}

std::string Version() {
  // VELLOX_VERSION is joined in at compile time; zlibVersion() asks the library in use at run
  // time, which may differ from the zlib.h compiled against.
  std::string version = "vellox " VELLOX_VERSION "\nzlib ";
  version += zlibVersion();
  return version + "\n";
}

}  // namespace

int DispatchCommandLine(std::span<const char* const> args, std::FILE* out, std::FILE* err,
                        std::FILE* in, Language language) {
  // Has to come first, as everything below reads args[0].
  if (args.empty()) return ProgramUsageError({UsageProblem::NoCommand}, err, language);
  const std::string_view first = args[0];
  if (args.size() == 1 && (first == kHelpOption.longName || first == kHelpOption.shortName)) {
    return Print(ProgramHelp(), out, err, language);
  }
  if (args.size() == 1 && first == "--version") return Print(Version(), out, err, language);
  // The program's own options stand alone.
  const bool programOption =
      std::any_of(ProgramOptions().begin(), ProgramOptions().end(), [&](const OptionUsage& option) {
        // An option without a short name is not compared by it, or an empty first word would
        // match.
        return first == option.longName || (!option.shortName.empty() && first == option.shortName);
      });
  // args[1] exists here, because the help option and --version have already returned when they
  // were the only word.
  if (programOption) return ProgramUsageError({UsageProblem::ExtraOperand, args[1]}, err, language);
  if (first == "help") return RunHelp(args.subspan(1), out, err, language);

  const CommandUsage* command = FindCommand(first);
  if (command == nullptr) return UnknownCommand(first, err, language);
  if (SplitCommandWords(*command, args).help)
    return Print(CommandHelp(*command), out, err, language);
  const int status = command->run(*command, args, {in, out, err, language});
  // Run functions report misuse by their status alone as far as this line goes: the usage line is
  // added here for all commands.
  if (status == kExitUsage) std::fputs(UsageLine(*command).c_str(), err);
  return status;
}

}  // namespace vellox::cli
