/*
 * Checks that enable changes are held back until ApplyPendingEnables and then reach just the
 * controls marked for it. The fixture makes a hidden window with two checked boxes and registers
 * it with the table. Each test requests states through SetCommandEnabled, runs a pass and reads
 * both the enabled state and the check mark; a mark must be set again before it can prove anything
 * about a later pass.
 */
#include "ui/command_enable_table.h"

#include <gtest/gtest.h>

namespace vellox::ui {
namespace {

constexpr int kFirst = 1;
constexpr int kSecond = 1010;

// Two check boxes stand in for the command buttons: the table's BM_SETCHECK clears a check
// box, so its check mark shows which controls an idle pass touched.
class CommandEnableTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container_ = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(container_, nullptr);
    for (const int id : {kFirst, kSecond}) {
      // For a child window the menu argument carries the control id, which GetDlgItem looks up
      // later.
      CreateWindowA("BUTTON", "", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 10, 10, container_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr),
                    nullptr);
      Check(id);
    }
    table_.AddContainer(container_);
  }
  // Destroying the container also destroys its two children.
  void TearDown() override { DestroyWindow(container_); }

  HWND Control(int id) const { return GetDlgItem(container_, id); }
  void Check(int id) const { SendMessageA(Control(id), BM_SETCHECK, BST_CHECKED, 0); }
  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  // True when no idle pass has touched the control since it was last checked.
  bool Untouched(int id) const {
    return SendMessageA(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

  HWND container_ = nullptr;
  CommandEnableTable table_{kFirst, kSecond};
};

TEST_F(CommandEnableTableTest, ChangesReachTheControlOnlyAtTheIdlePass) {
  table_.SetCommandEnabled(kFirst, false);
  EXPECT_TRUE(Enabled(kFirst));
  EXPECT_TRUE(Untouched(kFirst));

  table_.ApplyPendingEnables();
  EXPECT_FALSE(Enabled(kFirst));
  EXPECT_FALSE(Untouched(kFirst));
  EXPECT_TRUE(Enabled(kSecond));
  EXPECT_TRUE(Untouched(kSecond));
}

TEST_F(CommandEnableTableTest, APassTouchesOnlyPendingEntries) {
  // Nothing has been requested yet, so a new table must start with no entry pending.
  table_.ApplyPendingEnables();
  EXPECT_TRUE(Untouched(kFirst));
  EXPECT_TRUE(Untouched(kSecond));

  table_.SetCommandEnabled(kSecond, false);
  table_.ApplyPendingEnables();
  // The pass before cleared this mark; without setting it again, the second pass could not be
  // judged.
  Check(kSecond);
  table_.ApplyPendingEnables();
  EXPECT_TRUE(Untouched(kSecond));
  EXPECT_FALSE(Enabled(kSecond));
}

TEST_F(CommandEnableTableTest, TheWantedStateAgainMarksNothing) {
  // Both controls start enabled, so this request equals the known state and must not become
  // pending.
  table_.SetCommandEnabled(kFirst, true);
  table_.ApplyPendingEnables();
  EXPECT_TRUE(Untouched(kFirst));
}

TEST_F(CommandEnableTableTest, SeveralChangesInOneBurstEndInTheLastState) {
  table_.SetCommandEnabled(kFirst, false);
  table_.SetCommandEnabled(kFirst, true);
  table_.SetCommandEnabled(kSecond, false);
  table_.SetCommandEnabled(kSecond, true);
  // The second command goes off, on, off before one pass, and only the last state counts.
  table_.SetCommandEnabled(kSecond, false);
  table_.ApplyPendingEnables();
  EXPECT_TRUE(Enabled(kFirst));
  EXPECT_FALSE(Untouched(kFirst));  // still pending: back to its old state, applied once more
  EXPECT_FALSE(Enabled(kSecond));

  table_.SetCommandEnabled(kSecond, true);
  table_.ApplyPendingEnables();
  EXPECT_TRUE(Enabled(kSecond));
}

TEST_F(CommandEnableTableTest, AnIdOutsideTheTableChangesNothing) {
  // 42 matches neither 1 nor 1010.
  table_.SetCommandEnabled(42, false);
  table_.ApplyPendingEnables();
  EXPECT_TRUE(Untouched(kFirst));
  EXPECT_TRUE(Untouched(kSecond));
}

}  // namespace
}  // namespace vellox::ui
