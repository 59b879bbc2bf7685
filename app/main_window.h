// The program's one window as the shell sees it, and one run of the program around it. The
// shell names no class of the window layer: that layer supplies the object.
#pragma once

#include <windows.h>

#include <memory>

#include "app/app_module.h"

namespace vellox::app {

class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // Creates the window, which finds the calling thread's loop in its module and hooks itself
  // into it. Returns the window, or null when none was created.
  virtual HWND CreateMainWindow() = 0;
};

using MainWindowMaker = std::unique_ptr<MainWindow> (*)(AppModule& module);

// The object of the program's window for one run in `module`, or null without memory for it;
// defined by the window layer.
std::unique_ptr<MainWindow> MakeMainWindow(AppModule& module);

// Registers the thread's loop in `module`, makes the window object with `makeWindow`, creates
// and shows the window in `showState` and runs the loop until the quit message; returns its
// code. Returns 0 at once, showing nothing, when the loop cannot be registered (the module's
// registry is missing) or no window results.
int ServeMainWindow(AppModule& module, MainWindowMaker makeWindow, int showState);

}  // namespace vellox::app
