#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/scan/judge/history.h"

namespace vellox {

void CandidateJudge::Engine::SumNewBytes() {
  const std::uint32_t count = walk_.buffered - walk_.summed;
  const unsigned char* const bytes = buffer_.data() + walk_.summed;
  walk_.adler =
      count < kShortSum ? SumFew(walk_.adler, bytes, count) : SumDecoded(walk_.adler, bytes, count);
  work_ += count;
  walk_.summed = walk_.buffered;
}

// Copies the history's last window into the buffer, for a back-reference into it.
void CandidateJudge::Engine::Materialize() {
  SumBuffer();
  if (walk_.periodicHistory != 0) FillPeriodicHistory();
  std::uint32_t history = walk_.buffered;
  for (std::size_t i = 0; i < walk_.segmentCount; ++i) history += segments_[i].length;
  const std::uint32_t kept = std::min(history, kWindow);
  const std::uint32_t fromSegments = kept > walk_.buffered ? kept - walk_.buffered : 0;
  std::memmove(buffer_.data() + fromSegments,
               buffer_.data() + walk_.buffered - (kept - fromSegments), kept - fromSegments);
  std::uint32_t skip = history - walk_.buffered - fromSegments;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < walk_.segmentCount; ++i) {
    const Segment& segment = segments_[i];
    const std::uint32_t skipped = std::min(skip, segment.length);
    skip -= skipped;
    std::memcpy(buffer_.data() + at, segment.data + skipped, segment.length - skipped);
    at += segment.length - skipped;
  }
  work_ += kept;
  walk_.buffered = walk_.summed = kept;
  walk_.segmentCount = 0;
}

void CandidateJudge::Engine::Append(const unsigned char* bytes, std::uint32_t count) {
  while (count > 0) {
    if (walk_.buffered >= 2 * kWindow) Slide();
    const std::uint32_t part = std::min<std::uint32_t>(count, kBufferBytes - walk_.buffered);
    std::memcpy(buffer_.data() + walk_.buffered, bytes, part);
    walk_.buffered += part;
    bytes += part;
    count -= part;
  }
}

// Stored bytes already summed join the history without a copy while the buffer after
// them is empty; older history that falls out of the window goes. Behind bytes in the
// buffer they wait, summed, until a block needs them (JoinPending): a walk that ends at a
// block start already known never copies them.
void CandidateJudge::Engine::AddSegment(const unsigned char* bytes, std::uint32_t count) {
  JoinPending();
  if (walk_.buffered != 0 || walk_.segmentCount == segments_.size()) {
    walk_.pending = {bytes, count};
    return;
  }
  segments_[walk_.segmentCount++] = {bytes, count};
  std::uint32_t newer = 0;
  std::size_t first = walk_.segmentCount;
  while (first > 0 && newer < kWindow) newer += segments_[--first].length;
  if (first > 0) {
    std::copy(segments_.begin() + first, segments_.begin() + walk_.segmentCount, segments_.begin());
    walk_.segmentCount -= first;
  }
}

}  // namespace vellox
