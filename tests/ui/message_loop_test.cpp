#include "app/message_loop.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace vellox::app {
namespace {

constexpr UINT kIdlePass = 0xFFFFFFFF;  // stands for an idle pass in a trace
constexpr UINT kQuietMessage0118 = 0x0118;

// Records every message offered to it and every idle pass, in order; at each pass it runs
// the next step of a script, the last of which ends the loop.
class LoopTrace final : public MessageFilter, public IdleHandler {
 public:
  explicit LoopTrace(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {}

  bool FilterMessage(MSG& message) override {
    events.push_back(message.message);
    return false;
  }
  bool HandleIdle() override {
    events.push_back(kIdlePass);
    if (pass_ < steps_.size()) steps_[pass_++]();
    return false;
  }

  std::vector<UINT> events;

 private:
  std::vector<std::function<void()>> steps_;
  std::size_t pass_ = 0;
};

void Post(std::initializer_list<UINT> messages) {
  for (const UINT message : messages) PostThreadMessageA(GetCurrentThreadId(), message, 0, 0);
}

void Quit() { PostQuitMessage(0); }

// A thread timer delivers WM_TIMER only some time after the queue has run empty.
UINT_PTR timer = 0;
void StartTimer(UINT milliseconds) { timer = SetTimer(nullptr, 0, milliseconds, nullptr); }
void StopTimerAndQuit() {
  KillTimer(nullptr, timer);
  Quit();
}

struct IdleCase {
  const char* name;
  std::function<void()> firstStep;  // run at the first idle pass
  std::vector<UINT> expected;
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class IdleRuleTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleRuleTest, PassesRunOnlyWhenTheQueueEmptiesAfterInput) {
  LoopTrace trace({GetParam().firstStep, StopTimerAndQuit});
  MessageLoop loop;
  loop.AddFilter(trace);
  loop.AddIdle(trace);
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(trace.events, GetParam().expected);
}

// Every case starts from the first pass, which runs at once on the empty queue; a pass
// then shows up in the trace only where the rule makes one due.
INSTANTIATE_TEST_SUITE_P(
    MessageLoop, IdleRuleTest,
    ::testing::Values(
        IdleCase{"BurstCausesOnePass",
                 [] {
                   Post({WM_APP, WM_APP + 1, WM_APP + 2});
                 },
                 {kIdlePass, WM_APP, WM_APP + 1, WM_APP + 2, kIdlePass}},
        IdleCase{
            "KeyPressCausesAPass", [] { Post({WM_KEYDOWN}); }, {kIdlePass, WM_KEYDOWN, kIdlePass}},
        IdleCase{"ClickCausesAPass",
                 [] {
                   Post({WM_LBUTTONDOWN, WM_LBUTTONUP});
                 },
                 {kIdlePass, WM_LBUTTONDOWN, WM_LBUTTONUP, kIdlePass}},
        // The timer arrives only after the queue has been empty for a while, so a pass
        // made due by the quiet messages would come before it.
        IdleCase{"QuietMessagesCauseNoPass",
                 [] {
                   Post({WM_PAINT, WM_NCMOUSEMOVE, kQuietMessage0118, WM_MOUSEMOVE});
                   StartTimer(30);
                 },
                 {kIdlePass, WM_PAINT, WM_NCMOUSEMOVE, kQuietMessage0118, WM_MOUSEMOVE, WM_TIMER,
                  kIdlePass}},
        IdleCase{"TimerCausesAPass", [] { StartTimer(10); }, {kIdlePass, WM_TIMER, kIdlePass}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(MessageLoop, WaitingMessagesAreHandledBeforeTheFirstPass) {
  LoopTrace trace({Quit});
  MessageLoop loop;
  loop.AddFilter(trace);
  loop.AddIdle(trace);
  Post({WM_APP, WM_APP + 1});
  loop.Run();
  EXPECT_EQ(trace.events, (std::vector<UINT>{WM_APP, WM_APP + 1, kIdlePass}));
}

TEST(MessageLoop, ReturnsTheQuitCode) {
  LoopTrace trace({[] { PostQuitMessage(7); }});
  MessageLoop loop;
  loop.AddIdle(trace);
  EXPECT_EQ(loop.Run(), 7);
}

TEST(MessageLoop, IdleHandlersRunInTheOrderAdded) {
  std::vector<int> order;
  struct Handler final : IdleHandler {
    Handler(std::vector<int>& log, int number) : order(log), id(number) {}
    bool HandleIdle() override {
      order.push_back(id);
      if (id == 2) Quit();
      return true;
    }
    std::vector<int>& order;
    int id;
  } first(order, 1), second(order, 2);
  MessageLoop loop;
  loop.AddIdle(first);
  loop.AddIdle(second);
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A filter that records what it is offered and consumes the messages it is told to.
class ConsumingFilter final : public MessageFilter {
 public:
  ConsumingFilter(std::vector<std::string>& log, std::string name, UINT consumes)
      : log_(log), name_(std::move(name)), consumes_(consumes) {}
  bool FilterMessage(MSG& message) override {
    if (message.message < WM_APP) return false;
    log_.push_back(name_ + " " + std::to_string(message.message - WM_APP));
    return message.message == consumes_;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  UINT consumes_;
};

LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_APP) {
    auto* log =
        reinterpret_cast<std::vector<std::string>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    log->push_back("dispatched " + std::to_string(message - WM_APP));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(MessageLoop, FiltersAreAskedFromTheLastAddedAndAConsumedMessageIsNotDispatched) {
  std::vector<std::string> log;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = RecordingProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "VelloxLoopTestWindow";
  RegisterClassA(&windowClass);
  const HWND window = CreateWindowA("VelloxLoopTestWindow", "", 0, 0, 0, 10, 10, HWND_MESSAGE,
                                    nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log));

  ConsumingFilter first(log, "first", WM_APP + 1);
  ConsumingFilter last(log, "last", WM_APP + 2);
  LoopTrace quitAtFirstPass({Quit});
  MessageLoop loop;
  loop.AddFilter(first);
  loop.AddFilter(last);
  loop.AddIdle(quitAtFirstPass);
  PostMessageA(window, WM_APP + 0, 0, 0);
  PostMessageA(window, WM_APP + 1, 0, 0);
  PostMessageA(window, WM_APP + 2, 0, 0);
  loop.Run();
  DestroyWindow(window);
  UnregisterClassA("VelloxLoopTestWindow", windowClass.hInstance);

  EXPECT_EQ(log, (std::vector<std::string>{"last 0", "first 0", "dispatched 0",  //
                                           "last 1", "first 1",                  //
                                           "last 2"}));
}

}  // namespace
}  // namespace vellox::app
