#include "core/scan/stored_end_rule.h"

#include <algorithm>
#include <array>

#include "core/scan/candidate_finder.h"

namespace vellox {

// The zlib candidate at `offset` was turned away, having taken the rest its judge's walk
// before took (as the candidates in a stored block full of headers do, each block reaching
// its end). The next ones the finder finds are judged a batch at a time while they end so:
// returns the last of them before `stopAt` (`offset` when none is), turned away. None of
// them may be listed as damaged.
std::uint64_t LastCandidateThroughTheLastRest(CandidateJudge& judge, const unsigned char* data,
                                              std::uint64_t length, std::uint64_t offset,
                                              std::uint64_t stopAt) {
  // Batches grow while whole ones pass: where only a few candidates pass, few are found
  // for nothing.
  constexpr std::size_t kFirstBatch = 2;
  std::array<std::uint64_t, 64> found;
  std::size_t batch = kFirstBatch;
  std::uint64_t last = offset;
  for (;;) {
    const std::size_t count =
        FindZlibCandidates(data, last + 1, stopAt, length, {found.data(), batch});
    const std::size_t passed = judge.CountIncompleteThroughTheLastRest({found.data(), count});
    if (passed > 0) last = found[passed - 1];
    if (passed < batch) return last;
    batch = std::min(2 * batch, found.size());
  }
}

}  // namespace vellox
