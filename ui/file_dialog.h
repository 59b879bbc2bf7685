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

// What one run of the dialog fills in; the buffers start empty.
struct OpenFileBuffers {
  std::array<char, 260> fileName{};
  std::array<char, 256> fileTitle{};  // filled by the platform, never read
  // Set by the hook when the user confirms: whether the chosen name and its folder pass
  // through the ANSI code page unchanged.
  bool chosenExactly = true;
};

// The settings of one run, owned by `owner`: the filters and default extension of `target`,
// the first filter selected, no initial folder or title, and a hook that looks at nothing
// but the confirmation, reporting into `buffers` (the custom data).
OPENFILENAMEA OpenFileSettings(HWND owner, BrowseTarget target, OpenFileBuffers& buffers);

struct ChosenFile {
  std::string path;  // the full path, as the ANSI code page holds it
  // False when the ANSI code page cannot hold the name chosen: the path names another file.
  bool exact = false;
};

// Runs the dialog, modal to `owner`; the chosen file, or nullopt when the user cancelled or
// the dialog failed (the two are not told apart).
std::optional<ChosenFile> ChooseFile(HWND owner, BrowseTarget target);

}  // namespace vellox::ui
