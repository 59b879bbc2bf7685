// The entry routine of vellox.exe: prepares the platform, runs the application, and takes
// everything down again in the reverse order. The exit code is the quit code, 2 after Exit.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/app_module.h"
#include "app/run_application.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR commandLine,
                   int showState) {
  // Nothing below tests these results: each only prepares the platform.
  CoInitialize(/*reserved=*/nullptr);
  DefWindowProcA(/*window=*/nullptr, WM_NULL, 0, 0);
  INITCOMMONCONTROLSEX controls{.dwSize = sizeof(INITCOMMONCONTROLSEX), .dwICC = ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  vellox::app::theAppModule.Init();

  const int exitCode = vellox::app::RunApplication(commandLine, showState);

  vellox::app::theAppModule.Term();
  CoUninitialize();
  return exitCode;
}
