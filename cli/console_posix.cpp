#include <unistd.h>

#include "cli/console.h"

namespace vellox::cli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// POSIX streams carry bytes as they are.
void UseBinaryMode(std::FILE*) {}

}  // namespace vellox::cli
