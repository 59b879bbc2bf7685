// The wanted enabled state of a few command controls, recorded by cheap setters and applied
// to the controls in one place, at idle time.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <vector>

namespace vellox::ui {

class CommandEnableTable {
 public:
  // One entry per control id, in this order; each starts wanted enabled and not pending.
  CommandEnableTable(std::initializer_list<int> controlIds);

  // A window whose child controls of these ids the table drives.
  void AddContainer(HWND container);

  // Records the wanted state; marks the entry pending when it changes. Touches no control;
  // an id that is not in the table changes nothing.
  void SetCommandEnabled(int controlId, bool enabled);

  // The idle pass: enables or disables the controls of the pending entries and clears the
  // marks. Does nothing when nothing is pending.
  void ApplyPendingEnables();

 private:
  struct Entry {
    int controlId;
    bool wantEnabled = true;
    bool pending = false;
  };

  std::vector<Entry> entries_;
  std::vector<HWND> containers_;
  bool anyPending_ = false;
};

}  // namespace vellox::ui
