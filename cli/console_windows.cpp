#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/console.h"

namespace vellox::cli {

// A console, not merely a character device: _isatty is true for NUL as well.
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace vellox::cli
