#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/scan/judge/history.h"

namespace vellox {

void CandidateJudge::Engine::SumNewBytes() {
  const std::uint32_t count = buffered_ - summed_;
  const unsigned char* const bytes = buffer_.data() + summed_;
  adler_ = count < kShortSum ? SumFew(adler_, bytes, count) : SumDecoded(adler_, bytes, count);
  work_ += count;
  summed_ = buffered_;
}

// Copies the history's last window into the buffer, for a back-reference into it.
void CandidateJudge::Engine::Materialize() {
  SumBuffer();
  if (periodicHistory_ != 0) FillPeriodicHistory();
  std::uint32_t history = buffered_;
  for (std::size_t i = 0; i < segmentCount_; ++i) history += segments_[i].length;
  const std::uint32_t kept = std::min(history, kWindow);
  const std::uint32_t fromSegments = kept > buffered_ ? kept - buffered_ : 0;
  std::memmove(buffer_.data() + fromSegments, buffer_.data() + buffered_ - (kept - fromSegments),
               kept - fromSegments);
  std::uint32_t skip = history - buffered_ - fromSegments;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < segmentCount_; ++i) {
    const Segment& segment = segments_[i];
    const std::uint32_t skipped = std::min(skip, segment.length);
    skip -= skipped;
    std::memcpy(buffer_.data() + at, segment.data + skipped, segment.length - skipped);
    at += segment.length - skipped;
  }
  work_ += kept;
  buffered_ = summed_ = kept;
  segmentCount_ = 0;
}

void CandidateJudge::Engine::Append(const unsigned char* bytes, std::uint32_t count) {
  while (count > 0) {
    if (buffered_ >= 2 * kWindow) Slide();
    const std::uint32_t part = std::min<std::uint32_t>(count, kBufferBytes - buffered_);
    std::memcpy(buffer_.data() + buffered_, bytes, part);
    buffered_ += part;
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
  if (buffered_ != 0 || segmentCount_ == segments_.size()) {
    pending_ = {bytes, count};
    return;
  }
  segments_[segmentCount_++] = {bytes, count};
  std::uint32_t newer = 0;
  std::size_t first = segmentCount_;
  while (first > 0 && newer < kWindow) newer += segments_[--first].length;
  if (first > 0) {
    std::copy(segments_.begin() + first, segments_.begin() + segmentCount_, segments_.begin());
    segmentCount_ -= first;
  }
}

}  // namespace vellox
