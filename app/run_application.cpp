#include "app/run_application.h"

#include "app/app_module.h"
#include "app/message_loop.h"
#include "res/resource_ids.h"
#include "ui/main_dialog.h"

namespace vellox::app {

int RunApplication(const char* /*commandLine*/, int showState) {
  MessageLoop loop;
  theAppModule.RegisterLoop(loop);

  int exitCode = 0;
  {
    // Declared after the loop, so destroyed before it: the loop refers to the dialog.
    ui::MainDialog dialog(theAppModule);
    const HWND window = dialog.Create(theAppModule.ResourceInstance(), IDD_MAIN);
    if (window != nullptr) {
      // The template is visible already; this applies the start-up state, e.g. minimised.
      ShowWindow(window, showState);
      exitCode = loop.Run();
    }
    // Also without a window, so that the registry never keeps a loop that is gone.
    theAppModule.UnregisterLoop();
  }
  return exitCode;
}

}  // namespace vellox::app
