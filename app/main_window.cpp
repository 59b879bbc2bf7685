#include "app/main_window.h"

#include "app/message_loop.h"

namespace vellox::app {

int ServeMainWindow(AppModule& module, MainWindowMaker makeWindow, int showState) {
  MessageLoop loop;
  // The window finds its loop through the registry; without an entry it could not work.
  if (!module.RegisterLoop(loop)) return 0;

  int exitCode = 0;
  {
    // Made after the loop, so destroyed before it: the loop refers to the window.
    const std::unique_ptr<MainWindow> window = makeWindow(module);
    const HWND handle = window ? window->CreateMainWindow() : nullptr;
    if (handle != nullptr) {
      // The template is visible already; this applies the start-up state, e.g. minimised.
      ShowWindow(handle, showState);
      exitCode = loop.Run();
    }
    // Also without a window, so that the registry never keeps a loop that is gone.
    module.UnregisterLoop();
  }
  return exitCode;
}

}  // namespace vellox::app
