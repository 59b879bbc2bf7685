#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/scan/judge/history.h"

namespace vellox {

void CandidateJudge::Engine::SumNewBytes() {
  const std::uint32_t count = decode_.buffered - decode_.summed;
  const unsigned char* const bytes = buffer_.data() + decode_.summed;
  decode_.adler = count < kShortSum ? SumFew(decode_.adler, bytes, count)
                                    : SumDecoded(decode_.adler, bytes, count);
  work_ += count;
  decode_.summed = decode_.buffered;
}

// Copies the history's last window into the buffer, for a back-reference into it.
void CandidateJudge::Engine::Materialize() {
  SumBuffer();
  if (decode_.periodicHistory != 0) FillPeriodicHistory();
  std::uint32_t history = decode_.buffered;
  for (std::size_t i = 0; i < decode_.segmentCount; ++i) history += segments_[i].length;
  const std::uint32_t kept = std::min(history, kWindow);
  const std::uint32_t fromSegments = kept > decode_.buffered ? kept - decode_.buffered : 0;
  std::memmove(buffer_.data() + fromSegments,
               buffer_.data() + decode_.buffered - (kept - fromSegments), kept - fromSegments);
  std::uint32_t skip = history - decode_.buffered - fromSegments;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < decode_.segmentCount; ++i) {
    const Segment& segment = segments_[i];
    const std::uint32_t skipped = std::min(skip, segment.length);
    skip -= skipped;
    std::memcpy(buffer_.data() + at, segment.data + skipped, segment.length - skipped);
    at += segment.length - skipped;
  }
  work_ += kept;
  decode_.buffered = decode_.summed = kept;
  decode_.segmentCount = 0;
}

void CandidateJudge::Engine::Append(const unsigned char* bytes, std::uint32_t count) {
  while (count > 0) {
    if (decode_.buffered >= 2 * kWindow) Slide();
    const std::uint32_t part = std::min<std::uint32_t>(count, kBufferBytes - decode_.buffered);
    std::memcpy(buffer_.data() + decode_.buffered, bytes, part);
    decode_.buffered += part;
    bytes += part;
    count -= part;
  }
}

// Stored bytes already summed join the history without a copy while the buffer after
// them is empty; older history that falls out of the window goes. Behind bytes in the
// buffer they wait, summed, until a block needs them (JoinPending): a decode that ends at a
// block start already known never copies them.
void CandidateJudge::Engine::AddSegment(const unsigned char* bytes, std::uint32_t count) {
  JoinPending();
  if (decode_.buffered != 0 || decode_.segmentCount == segments_.size()) {
    decode_.pending = {bytes, count};
    return;
  }
  segments_[decode_.segmentCount++] = {bytes, count};
  std::uint32_t newer = 0;
  std::size_t first = decode_.segmentCount;
  while (first > 0 && newer < kWindow) newer += segments_[--first].length;
  if (first > 0) {
    std::copy(segments_.begin() + first, segments_.begin() + decode_.segmentCount,
              segments_.begin());
    decode_.segmentCount -= first;
  }
}

}  // namespace vellox
