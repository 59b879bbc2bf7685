// The standard streams and the user's language as the platform sees them. One
// implementation per platform (console_posix.cpp, console_windows.cpp), chosen by the build.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "res/message_catalog.h"

namespace vellox::cli {

// True when `stream` is a terminal (a console on Windows), where a progress line can be
// redrawn in place.
bool IsTerminal(std::FILE* stream);

// Makes `stream` carry bytes as they are: Windows would otherwise turn "\n" into "\r\n"
// and stop reading at a Ctrl-Z.
void UseBinaryMode(std::FILE* stream);

// The language the user asked for: Japanese when the locale (POSIX) or the user's UI
// language (Windows) is Japanese, else English.
Language UserLanguage();

// Sets the console up to show the UTF-8 that the command line prints.
void PrepareConsole();

// Text in the system's narrow code page (a path from the command line, the system's
// reason for a failure) as the UTF-8 that the command line prints. POSIX names are bytes
// and pass as they are; on Windows the ANSI code page is converted unless it is UTF-8.
std::string Utf8FromSystemText(std::string_view text);

// The POSIX rule on its own: the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty names the locale, and a locale that starts with "ja" is Japanese. Null means unset.
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// Arguments as the program received them, against the command line that was typed. On
// Windows the runtime passes the command line through the ANSI code page, which turns a
// character it lacks into another one (é into e), so an argument could name another file.
// So: the position in `args` (the arguments after the program name) of the first one that is not
// exactly what was typed, or nullopt when all are.
std::optional<std::size_t> FirstAlteredArgument(std::span<const char* const> args);

}  // namespace vellox::cli
