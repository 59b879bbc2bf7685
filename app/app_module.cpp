/*
 * Keeps a map from thread id to message loop, present only between Init and Term, and makes every
 * access to it under one lock.
 */
#include "app/app_module.h"

#include <new>

// The linker's symbol for the start of the image that contains it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace vellox::app {

AppModule theAppModule;

// The address of an image's first byte serves as its module handle.
AppModule::AppModule() : resourceInstance_(reinterpret_cast<HINSTANCE>(&__ImageBase)) {}

bool AppModule::Init() {
  const std::lock_guard guard(lock_);
  loops_.reset(new (std::nothrow) std::map<DWORD, MessageLoop*>);
  return loops_ != nullptr;
}

void AppModule::Term() {
  const std::lock_guard guard(lock_);
  loops_.reset();
}

bool AppModule::RegisterLoop(MessageLoop& loop) {
  const std::lock_guard guard(lock_);
  // A thread has one entry: registering again replaces its loop.
  if (!loops_) return false;
  (*loops_)[GetCurrentThreadId()] = &loop;
  return true;
}

void AppModule::UnregisterLoop() {
  const std::lock_guard guard(lock_);
  if (loops_) loops_->erase(GetCurrentThreadId());
}

MessageLoop* AppModule::LoopForThread(DWORD threadId) {
  // The lock covers the lookup only, not later use of the returned loop.
  const std::lock_guard guard(lock_);
  if (!loops_) return nullptr;
  const auto entry = loops_->find(threadId);
  return entry == loops_->end() ? nullptr : entry->second;
}

}  // namespace vellox::app
