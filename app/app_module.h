// The one application module of the process: the image that the dialog template and the
// icon are loaded from, and the registry that lets a window find its thread's loop.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>

#include "app/message_loop.h"

namespace vellox::app {

class AppModule {
 public:
  // The resource instance is the image this code is linked into.
  AppModule();

  // Creates the empty loop registry; false when there is no memory for it.
  bool Init();
  // Destroys the registry; the loops themselves belong to others.
  void Term();

  // Enters the calling thread's loop; false without a registry.
  bool RegisterLoop(MessageLoop& loop);
  // Removes the calling thread's entry, if any.
  void UnregisterLoop();
  // The loop registered for `threadId`, or null.
  MessageLoop* LoopForThread(DWORD threadId);

  HINSTANCE ResourceInstance() const { return resourceInstance_; }

 private:
  const HINSTANCE resourceInstance_;
  std::mutex lock_;
  std::unique_ptr<std::map<DWORD, MessageLoop*>> loops_;
};

// Constructed before the entry routine runs; destroyed by the runtime after it returns.
extern AppModule theAppModule;

}  // namespace vellox::app
