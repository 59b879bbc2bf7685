// One run of the program's window by the shell, with stand-in windows, and the main dialog
// when it finds no loop to hook into.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "ui/main_dialog.h"

namespace vellox::app {
namespace {

// What the stand-in windows saw, read after the run.
struct WindowRecord {
  int made = 0;
  bool loopRegisteredWhenMade = false;
  HWND window = nullptr;
};
WindowRecord record;

// A plain top-level window that asks to end the loop with `quitCode` as soon as it exists;
// with `create` false no window results.
template <bool create, int quitCode>
class StandInWindow final : public MainWindow {
 public:
  explicit StandInWindow(AppModule& module) {
    ++record.made;
    record.loopRegisteredWhenMade = module.LoopForThread(GetCurrentThreadId()) != nullptr;
  }
  HWND CreateMainWindow() override {
    if (!create) return nullptr;
    record.window = CreateWindowExA(0, "STATIC", "stand-in", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                    nullptr, nullptr, nullptr, nullptr);
    PostQuitMessage(quitCode);
    return record.window;
  }
};

template <bool create, int quitCode>
std::unique_ptr<MainWindow> MakeStandIn(AppModule& module) {
  return std::make_unique<StandInWindow<create, quitCode>>(module);
}

std::unique_ptr<MainWindow> MakeNothing(AppModule&) {
  ++record.made;
  return nullptr;
}

class ServeMainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { record = {}; }
  void TearDown() override {
    if (record.window != nullptr) DestroyWindow(record.window);
    module_.Term();
  }
  AppModule module_;
};

TEST_F(ServeMainWindowTest, RunsTheLoopOfAShownWindowAndReturnsTheQuitCode) {
  ASSERT_TRUE(module_.Init());
  EXPECT_EQ(ServeMainWindow(module_, &MakeStandIn<true, 7>, SW_SHOWMINNOACTIVE), 7);
  EXPECT_EQ(record.made, 1);
  EXPECT_TRUE(record.loopRegisteredWhenMade) << "the window was made before its loop was found";
  EXPECT_TRUE(IsIconic(record.window)) << "the start-up state was not applied";
  EXPECT_EQ(module_.LoopForThread(GetCurrentThreadId()), nullptr) << "the loop stays registered";
}

TEST_F(ServeMainWindowTest, EndsWithZeroWithoutAWindow) {
  ASSERT_TRUE(module_.Init());
  for (const MainWindowMaker maker : {&MakeStandIn<false, 7>, &MakeNothing}) {
    record = {};
    EXPECT_EQ(ServeMainWindow(module_, maker, SW_SHOWNORMAL), 0);
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(module_.LoopForThread(GetCurrentThreadId()), nullptr);
  }
}

// The state that a failed AppModule::Init leaves: no registry for the loop.
TEST_F(ServeMainWindowTest, MakesNoWindowWhenTheLoopCannotBeRegistered) {
  EXPECT_EQ(ServeMainWindow(module_, &MakeStandIn<true, 7>, SW_SHOWNORMAL), 0);
  EXPECT_EQ(record.made, 0);
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int ThreadWindowCount() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST(MainDialogWithoutLoop, EndsItsOwnCreation) {
  AppModule module;
  ASSERT_TRUE(module.Init());
  const int windowsBefore = ThreadWindowCount();
  ui::MainDialog dialog(module);
  EXPECT_EQ(dialog.CreateMainWindow(), nullptr);
  EXPECT_EQ(dialog.Window(), nullptr);
  EXPECT_EQ(ThreadWindowCount(), windowsBefore) << "a window of the dialog was left behind";
  module.Term();
}

TEST(MainDialogWithoutLoop, WorksOnceTheLoopIsRegistered) {
  AppModule module;
  ASSERT_TRUE(module.Init());
  MessageLoop loop;
  ASSERT_TRUE(module.RegisterLoop(loop));
  ui::MainDialog dialog(module);
  const HWND window = dialog.CreateMainWindow();
  EXPECT_NE(window, nullptr);
  DestroyWindow(window);
  module.UnregisterLoop();
  module.Term();
}

}  // namespace
}  // namespace vellox::app
