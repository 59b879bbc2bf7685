#include <io.h>
#include <windows.h>

#include "cli/progress_meter.h"

namespace vellox::cli {

// A console, not merely a character device: _isatty is true for NUL as well.
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace vellox::cli
