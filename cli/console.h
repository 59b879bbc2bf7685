// The standard streams as the platform sees them.
#pragma once

#include <cstdio>

namespace vellox::cli {

// True when `stream` is a terminal (a console on Windows), where a progress line can be
// redrawn in place.
bool IsTerminal(std::FILE* stream);

// Makes `stream` carry bytes as they are: Windows would otherwise turn "\n" into "\r\n"
// and stop reading at a Ctrl-Z.
void UseBinaryMode(std::FILE* stream);

}  // namespace vellox::cli
