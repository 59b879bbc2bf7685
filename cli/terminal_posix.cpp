/*
 * Only a result of exactly 1 from isatty counts.
 */
#include <unistd.h>

#include "cli/progress_meter.h"

namespace vellox::cli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace vellox::cli
