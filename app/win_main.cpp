// The entry routine of vellox.exe: prepares the platform, runs the program's window, and
// takes everything down again in the reverse order. The exit code is the quit code, 2 after
// Exit.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/app_module.h"
#include "app/main_window.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int showState) {
  // Nothing below tests these results: each only prepares the platform.
  CoInitialize(/*reserved=*/nullptr);
  DefWindowProcA(/*window=*/nullptr, WM_NULL, 0, 0);
  INITCOMMONCONTROLSEX controls{.dwSize = sizeof(INITCOMMONCONTROLSEX), .dwICC = ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  using vellox::app::theAppModule;
  // Without its registry the window could not find its loop: the program then ends as when
  // no window can be made.
  const int exitCode =
      theAppModule.Init()
          ? vellox::app::ServeMainWindow(theAppModule, &vellox::app::MakeMainWindow, showState)
          : 0;

  theAppModule.Term();
  CoUninitialize();
  return exitCode;
}
