// The program's one window: the modeless dialog IDD_MAIN with its message map, the rule that
// keeps Expand and Compress enabled exactly while both path fields hold text, the choosing
// of files by dropping and browsing, and Exit. No name that the ANSI code page cannot hold
// exactly, and no path longer than its field's buffer, reaches a file call.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "app/app_module.h"
#include "app/dialog_window.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/message_map.h"
#include "core/run/outcome_messages.h"
#include "ui/command_enable_table.h"
#include "ui/file_dialog.h"

namespace vellox::ui {

// The field buffers: the path fields are read into 520 bytes, the offset into 16.
inline constexpr std::size_t kPathFieldBytes = 520;
inline constexpr std::size_t kOffsetFieldBytes = 16;

class MainDialog final : public app::MainWindow,
                         public app::DialogWindow,
                         public app::MessageFilter,
                         public app::IdleHandler {
 public:
  // The dialog loads its template and icons from `module` and, while its window is created,
  // registers itself with the module's loop for this thread as filter and idle handler, so it
  // must outlive that loop. Without such a loop it ends its own creation: no window results.
  explicit MainDialog(app::AppModule& module);

  // Creates the window from IDD_MAIN.
  HWND CreateMainWindow() override;

  // The dialog keyboard interface: Tab, Enter, Esc.
  bool FilterMessage(MSG& message) override;
  // Applies the enabled state that the enable rule recorded.
  bool HandleIdle() override;

 private:
  struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
  };
  using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

  bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  LRESULT OnInitDialog(WPARAM wParam, LPARAM lParam);
  LRESULT AcceptDrop(WPARAM wParam, LPARAM lParam);
  LRESULT BrowseInput(WPARAM wParam, LPARAM lParam);
  LRESULT BrowseOutput(WPARAM wParam, LPARAM lParam);
  LRESULT ApplyEnableRule(WPARAM wParam, LPARAM lParam);
  LRESULT ConvertWithFields(WPARAM wParam, LPARAM lParam);
  LRESULT Exit(WPARAM wParam, LPARAM lParam);

  void LoadIcons();
  void SetConversionCommandsEnabled(bool enabled);
  // Whether the field holds at least one character; reads no more than three.
  bool FieldHoldsText(int controlId) const;
  // A path field as a conversion takes it: the text that its 520-byte buffer holds, and
  // whether that is the field's whole text in the ANSI code page, exactly.
  struct PathField {
    std::string text;
    bool exact = false;
  };
  PathField ReadPathField(int controlId) const;
  // Runs the Open dialog for `target`; the chosen path, or nullopt after a cancel, or after
  // the warning `refusal` when the code page cannot hold the name chosen.
  std::optional<std::string> ChooseUsableFile(BrowseTarget target, Notice refusal);
  // The warning `notice` about `path`, which cannot name the file meant.
  void RefusePath(const std::string& path, Notice notice);

  static const app::MessageRow<MainDialog> kMessageMap[];

  app::AppModule& module_;
  bool bothPathsFilled_ = false;
  CommandEnableTable commands_;
  OwnedIcon bigIcon_;
  OwnedIcon smallIcon_;
};

}  // namespace vellox::ui
