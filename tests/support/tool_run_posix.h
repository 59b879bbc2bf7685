// Runs an outside program through the shell, for the tests that let a container's own
// tools judge what Vellox wrote. POSIX only.
#pragma once

#include <string>

namespace vellox::testing {

struct ToolRun {
  int status;          // the exit status, or -1 when the command did not exit normally
  std::string output;  // stdout and stderr together
};

ToolRun RunTool(const std::string& command);

}  // namespace vellox::testing
