// One run of the program: the loop, the main dialog, and the loop's exit code.
#pragma once

namespace vellox::app {

// Creates and shows the main dialog and runs the message loop until the dialog posts the
// quit message; returns its code, or 0 when the dialog window cannot be created. The command
// line is not read.
int RunApplication(const char* commandLine, int showState);

}  // namespace vellox::app
