// The history steps every block takes, inline where the decode calls them.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/scan/judge/engine.h"

namespace vellox {

// Keeps the last window of the buffer, which then holds all the history there is.
inline void CandidateJudge::Engine::Slide() {
  SumBuffer();
  decode_.periodicHistory = 0;
  std::memmove(buffer_.data(), buffer_.data() + decode_.buffered - kWindow, kWindow);
  decode_.buffered = decode_.summed = kWindow;
  decode_.segmentCount = 0;
}

// Copies the stored block left pending into the buffer, behind the history before it.
inline void CandidateJudge::Engine::JoinPending() {
  if (decode_.pending.length == 0) return;
  const Segment pending = decode_.pending;
  decode_.pending = {nullptr, 0};
  Materialize();
  work_ += pending.length;
  Append(pending.data, pending.length);
  decode_.summed = decode_.buffered;
}

}  // namespace vellox
