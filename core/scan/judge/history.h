// The history steps every block takes, inline where the decode calls them.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/scan/judge/engine.h"

namespace vellox {

// Keeps the last window of the buffer, which then holds all the history there is.
inline void CandidateJudge::Engine::Slide() {
  SumBuffer();
  periodicHistory_ = 0;
  std::memmove(buffer_.data(), buffer_.data() + buffered_ - kWindow, kWindow);
  buffered_ = summed_ = kWindow;
  segmentCount_ = 0;
}

// Copies the stored block left pending into the buffer, behind the history before it.
inline void CandidateJudge::Engine::JoinPending() {
  if (pending_.length == 0) return;
  const Segment pending = pending_;
  pending_ = {nullptr, 0};
  Materialize();
  work_ += pending.length;
  Append(pending.data, pending.length);
  summed_ = buffered_;
}

}  // namespace vellox
