#include <algorithm>
#include <cstdint>

#include "core/scan/judge/engine.h"

namespace vellox {

// Keeps every second mark of a full path's second half, and then marks half as often.
void CandidateJudge::Engine::ThinPath() {
  constexpr std::size_t kDense = kPathCapacity / 2;
  for (std::size_t i = kDense + 1; i < kDense + (kPathCapacity - kDense) / 2; ++i) {
    const std::size_t kept = 2 * i - kDense;
    path_[i] = path_[kept];
    path_[i].reachBefore = std::max(path_[kept - 1].reachBefore, path_[kept].reachBefore);
  }
  decode_.lastReach = std::max(decode_.lastReach, path_[kPathCapacity - 1].reachBefore);
  decode_.pathLength = kDense + (kPathCapacity - kDense) / 2;
  decode_.markStride *= 2;
}

void CandidateJudge::Engine::PublishMarks() {
  // The largest distance - produced of the back-references after path_[i].
  std::int64_t reach = std::max(decode_.restReach, decode_.lastReach);
  std::uint64_t publishedWork = 0;  // the work after the last mark kept, later on the path
  for (std::size_t i = decode_.pathLength; i-- > 0;) {
    // The ways of a long path's marks lie all over the table: ask for them ahead.
    if (i >= kPublishAhead) knownEnds_.Prefetch(path_[i - kPublishAhead].position);
    const Mark& mark = path_[i];
    const std::int64_t after = reach;
    reach = std::max(reach, mark.reachBefore);
    const std::uint64_t work = work_ - mark.work + decode_.restWork;
    if (work < kWorthKeeping) continue;
    // A decode that meets the path at a picked block start little before a kept one decodes
    // on to that one for little more.
    if ((mark.position & 7) != 0 && work - publishedWork < kWorthKeeping) continue;
    const std::int64_t needed = after + static_cast<std::int64_t>(mark.produced);
    // A final end that reaches into the history before the mark is taken only by decodes whose
    // history there is the same bytes (each needs its own checksum): bytes of the input just
    // before it, as where stored blocks holding headers all end at one block start.
    if (decode_.end == End::Final && needed > static_cast<std::int64_t>(mark.inputHistory))
      continue;
    KnownEnd& known = knownEnds_.WayFor(mark.position, frontier_);
    known.work = work;
    known.position = mark.position;
    known.produced = decode_.total - mark.produced;
    known.stored = decode_.storedTotal - mark.stored;
    known.trailer = decode_.trailer;
    known.end = decode_.end;
    known.historyNeeded = needed > 0 ? static_cast<std::uint32_t>(needed) : 0;
    known.historyBelow =
        decode_.failGap == kUnbounded ? kUnbounded : mark.produced + decode_.failGap;
    if (decode_.end == End::Final) known.adler = Split(decode_.adler, mark.adler, known.produced);
    publishedWork = work;
  }
}

}  // namespace vellox
