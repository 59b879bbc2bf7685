// A window's text read wide, so that nothing of it is lost in a conversion.
#pragma once

#include <windows.h>

#include <string>

namespace vellox::ui {

std::wstring WideWindowText(HWND window);

}  // namespace vellox::ui
