// The shortcut rule "stored blocks that end together": after a zlib candidate the judge
// turned away having taken the rest its decode before took (as the candidates in a stored
// block full of headers do, each block reaching its end), the next candidates are found and
// judged a batch at a time while they end so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/scan/judge/candidate_judge.h"

namespace vellox {

// True when the rule applies after the zlib candidate that `judge` last turned away: not in
// a raw scan, where every offset is tried, nor while a damaged stream may still be listed
// before `stopAt` (`damageEnd` as Position holds it).
inline bool StoredEndRuleApplies(const CandidateJudge& judge, bool raw, bool damaged,
                                 std::uint64_t damageEnd, std::uint64_t stopAt) {
  return !raw && judge.JudgedThroughTheLastRest() && (!damaged || damageEnd >= stopAt);
}

// The last of the candidates after `offset`, before `stopAt`, that end as it did, turned
// away (`offset` when none does). None of them may be listed as damaged.
std::uint64_t LastCandidateThroughTheLastRest(CandidateJudge& judge, const unsigned char* data,
                                              std::uint64_t length, std::uint64_t offset,
                                              std::uint64_t stopAt);

// The candidates from `from` on, below `until`, that NextCandidate would return one call
// after another, as many as `found` holds, up to the first that is not zlib's: how many it
// found. For a run of candidates a few bytes apart, where a call for each would test each
// stride again.
std::size_t FindZlibCandidates(const unsigned char* data, std::uint64_t from, std::uint64_t until,
                               std::uint64_t length, std::span<std::uint64_t> found);

}  // namespace vellox
