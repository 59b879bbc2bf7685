// The thread's message loop and its two kinds of hook: filters, which may consume a message
// before it is translated and dispatched, and idle handlers, run when the queue runs empty.
#pragma once

#include <windows.h>

#include <vector>

namespace vellox::app {

class MessageFilter {
 public:
  // Returns true when it consumed `message`; the loop then neither translates nor
  // dispatches it.
  virtual bool FilterMessage(MSG& message) = 0;

 protected:
  ~MessageFilter() = default;
};

class IdleHandler {
 public:
  // Runs once per idle pass; the loop ignores the result.
  virtual bool HandleIdle() = 0;

 protected:
  ~IdleHandler() = default;
};

// Refers to its filters and idle handlers without owning them: each must outlive the loop.
class MessageLoop {
 public:
  void AddFilter(MessageFilter& filter) { filters_.push_back(&filter); }
  void AddIdle(IdleHandler& handler) { idleHandlers_.push_back(&handler); }

  // Runs until the quit message and returns its code. An idle pass runs when the queue is
  // found empty after a message other than painting, mouse movement or 0x0118; the loop
  // never polls.
  int Run();

 private:
  bool Filter(MSG& message);
  void RunIdlePass();

  std::vector<MessageFilter*> filters_;
  std::vector<IdleHandler*> idleHandlers_;
  MSG current_{};
};

}  // namespace vellox::app
