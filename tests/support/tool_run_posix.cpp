/*
 * Runs a shell command through popen and returns its combined output with its status.
 */
#include "tests/support/tool_run_posix.h"

#include <sys/wait.h>

#include <cstdio>

namespace vellox::testing {

ToolRun RunTool(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  // A command ended by a signal has no exit status, hence -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace vellox::testing
