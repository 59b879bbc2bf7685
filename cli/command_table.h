// The commands of `vellox`: for each, its usage, its options and the routine that runs it.
// The help texts, the manual page's test and the bash completion's test all read this
// table, so a new command or option is one row here.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "res/message_catalog.h"

namespace vellox::cli {

struct OptionUsage {
  std::string_view shortName;  // "-q", or empty
  std::string_view longName;   // "--quiet"
  std::string_view valueName;  // "N" when the option takes a value, else empty
  std::string_view text;       // what it does; '\n' starts another line of the help
};

struct CommandUsage;

struct StandardStreams {
  std::FILE* in;
  std::FILE* out;  // what a script reads: listings, paths written, an OUTPUT of "-"
  std::FILE* err;  // messages
  Language language = Language::English;  // of the messages on `err`
};

// Runs `command` on its words, `args[0]` being its name. A usage error returns kExitUsage,
// having printed the line that says why: the caller prints the command's usage line.
using CommandRunner = int (*)(const CommandUsage& command, std::span<const char* const> args,
                              const StandardStreams& streams);

struct CommandUsage {
  std::string_view name;
  std::string_view operands;  // "INPUT OUTPUT OFFSET"
  std::string_view summary;   // one line, for the list of commands
  std::span<const OptionUsage> options;
  std::string_view details;  // the paragraphs after the options, each line ending in '\n'
  CommandRunner run;
};

// -h and --help, which every command takes.
inline constexpr OptionUsage kHelpOption{"-h", "--help", "", "print this help and exit"};

std::span<const CommandUsage> Commands();

// The options that `vellox --help` shows: --help and --version.
std::span<const OptionUsage> ProgramOptions();

// The row named `name`, or nullptr.
const CommandUsage* FindCommand(std::string_view name);

// The command whose name is closest to a mistyped `word` (at most two edits away, an
// exchange of neighbours counting as one), or nullptr when none is that close.
const CommandUsage* ClosestCommand(std::string_view word);

// "usage: vellox NAME [OPTIONS] OPERANDS\n".
std::string UsageLine(const CommandUsage& command);

// The usage line, the summary, the options (the command's and -h) and the details.
std::string CommandHelp(const CommandUsage& command);

// The list of commands and the program's own options.
std::string ProgramHelp();

// The option of `command` (or -h/--help) spelled `word` exactly, or nullptr.
const OptionUsage* FindOption(const CommandUsage& command, std::string_view word);

// The routines of the table's rows, one file per family of commands: conversion_commands.cpp
// (expand, compress), stream_commands.cpp (scan, extract), replace_command.cpp.

// expand [-q] INPUT OUTPUT OFFSET. Messages go to `err`; returns the exit status.
int RunExpandCommand(const CommandUsage& command, std::span<const char* const> args,
                     const StandardStreams& streams);

// compress [-q] INPUT OUTPUT.
int RunCompressCommand(const CommandUsage& command, std::span<const char* const> args,
                       const StandardStreams& streams);

// scan [--min-size N] [--damaged] [--json] [--recipe] INPUT...: the listing goes to `out`,
// messages to `err`, and on a terminal a summary line at the end. Returns the exit status.
int RunScanCommand(const CommandUsage& command, std::span<const char* const> args,
                   const StandardStreams& streams);

// extract [--min-size N] [--force] [--damaged] INPUT DIR: the path of each file written
// goes to `out`.
int RunExtractCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams);

// replace [--dry-run] [--in-place] INPUT OFFSET DATA [OUTPUT]: OUTPUT is there exactly
// when --in-place is not. A dry run prints what it would do on `out`; a real run reports
// on `err` which attempt fitted and how much padding it took. Returns the exit status.
int RunReplaceCommand(const CommandUsage& command, std::span<const char* const> args,
                      const StandardStreams& streams);

}  // namespace vellox::cli
