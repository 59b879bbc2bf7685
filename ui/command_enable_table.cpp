/*
 * Setters only record the wanted state per control id; the idle pass then carries pending changes
 * to that control in each container.
 */
#include "ui/command_enable_table.h"

namespace vellox::ui {

CommandEnableTable::CommandEnableTable(std::initializer_list<int> controlIds) {
  for (const int id : controlIds) entries_.push_back({.controlId = id});
}

// Marks nothing pending, so a container added after a pass misses the states already applied.
void CommandEnableTable::AddContainer(HWND container) { containers_.push_back(container); }

void CommandEnableTable::SetCommandEnabled(int controlId, bool enabled) {
  for (Entry& entry : entries_) {
    if (entry.controlId != controlId) continue;
    // Switching off and on again before the pass leaves the entry pending; the control is then
    // just set to its final state.
    if (entry.wantEnabled != enabled) {
      entry.wantEnabled = enabled;
      entry.pending = true;
    }
    if (entry.pending) anyPending_ = true;
    return;
  }
}

void CommandEnableTable::ApplyPendingEnables() {
  if (!anyPending_) return;
  for (Entry& entry : entries_) {
    if (!entry.pending) continue;
    for (const HWND container : containers_) {
      const HWND control = GetDlgItem(container, entry.controlId);
      EnableWindow(control, entry.wantEnabled);
      // Leaves a push button as it is; a check box would be cleared.
      SendMessageA(control, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    entry.pending = false;
  }
  anyPending_ = false;
}

}  // namespace vellox::ui
