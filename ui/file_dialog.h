// The platform's common Open dialog as the two browse buttons run it. The output browse is an
// Open dialog too: it accepts a name that does not exist yet and asks nothing about one that
// does.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <array>
#include <optional>
#include <string>

namespace vellox::ui {

enum class BrowseTarget { Input, Output };

// What one run of the dialog fills in; both start empty.
struct OpenFileBuffers {
  std::array<char, 260> fileName{};
  std::array<char, 256> fileTitle{};  // filled by the platform, never read
};

// The settings of one run, owned by `owner`: the filters and default extension of `target`,
// the first filter selected, no initial folder or title, and a hook that handles nothing.
OPENFILENAMEA OpenFileSettings(HWND owner, BrowseTarget target, OpenFileBuffers& buffers);

// Runs the dialog, modal to `owner`; the chosen full path, or nullopt when the user cancelled
// or the dialog failed (the two are not told apart).
std::optional<std::string> ChooseFile(HWND owner, BrowseTarget target);

}  // namespace vellox::ui
