#include "core/scan/repeated_candidate_rule.h"

#include <algorithm>

namespace vellox {

RepeatedCandidateRule::RepeatedCandidateRule(const unsigned char* data, std::uint64_t length,
                                             CandidateJudge& judge)
    : length_(length), judge_(judge), repeats_(data, length) {
  // Comparing is cheap beside judging: twice the block's length up front lets a run of
  // repeating candidates be found from its second one.
  repeats_.AddCredit(2 * length_);
}

// A candidate whose bytes repeat those of the last one judged, a shift on, up to the end of
// what that verdict rests on, ends as it did: as in a run of the same stored-block headers.
// Comparing costs at most twice the bytes the scan moves on, a little for each candidate
// and eight bytes for each unit of the judge's work. Where candidates do not repeat, the
// bytes differ within a few of the start, but asking costs about as much as a short decode:
// after each difference found, the candidates within a growing distance are not asked
// about.
Verdict RepeatedCandidateRule::Judge(std::uint64_t offset) {
  constexpr std::uint64_t kCreditPerCandidate = 256;
  constexpr std::uint64_t kCreditPerWork = 8;
  constexpr std::uint64_t kFirstPause = 16;
  constexpr std::uint64_t kLongestPause = 4096;
  repeatShift_ = 0;
  if (offset < askAgainAt_) return judge_.Judge(offset);
  Judged& last = lastJudged_;
  if (last.offset < offset) {
    const std::uint64_t shift = offset - last.offset;
    const std::uint64_t needed = RepeatNeeded(shift);
    if (needed != kNotJudged) {
      const std::uint64_t work = judge_.Work();
      repeats_.AddCredit(2 * (std::max(offset, creditedUpTo_) - creditedUpTo_) +
                         kCreditPerWork * (work - workCredited_) + kCreditPerCandidate);
      creditedUpTo_ = std::max(offset, creditedUpTo_);
      workCredited_ = work;
      if (repeats_.RepeatEnd(last.offset, needed, shift) >= needed) {
        last.offset = offset;
        last.verdict.basisEnd += shift;
        if (last.verdict.complete) last.verdict.end += shift;
        repeatShift_ = shift;
        pause_ = 0;
        return last.verdict;
      }
      if (repeats_.Differs()) {
        pause_ = std::clamp(2 * pause_, kFirstPause, kLongestPause);
        askAgainAt_ = offset + pause_;
        last.offset = kNotJudged;
        return judge_.Judge(offset);
      }
    }
  }
  const Verdict verdict = judge_.Judge(offset);
  last.offset = verdict.basisEnd < length_ || !verdict.complete ? offset : kNotJudged;
  if (last.offset == offset) last.verdict = verdict;
  return verdict;
}

// How far the bytes from the last candidate judged must repeat at `shift` for the one there
// to be decided as it was: to the end of what its verdict rests on; for an incomplete one
// whose verdict rests on more than the input holds past the other, to the input's end.
// kNotJudged when no bytes would do. The other is then incomplete too, though it may end
// another way: a stream complete within those bytes would have made this one complete. It
// takes this one's verdict, whose `produced` bounds its own (it decodes no more of the
// bytes), and zlib inflates it if that may list it as damaged.
std::uint64_t RepeatedCandidateRule::RepeatNeeded(std::uint64_t shift) const {
  const Verdict& verdict = lastJudged_.verdict;
  if (verdict.basisEnd <= length_ - shift) return verdict.basisEnd;
  return verdict.complete ? kNotJudged : length_ - shift;
}

// The zlib candidate at `offset` repeated, at repeatShift_, the one the walk found and turned
// away just before it. While the bytes go on repeating at that shift, the finder finds the
// next candidates a shift apart, and each ends as this one: returns the last of them before
// `stopAt` whose bytes repeat far enough, taken as judged (`offset` when none is).
std::uint64_t RepeatedCandidateRule::LastRepeatedCandidate(std::uint64_t offset,
                                                           std::uint64_t stopAt) {
  // Whether the finder returns a position rests on its header and the first five bytes of
  // its deflate data, which a verdict rests on too (a zlib stream takes at least eight).
  constexpr std::uint64_t kFinderReach = 8;
  const std::uint64_t shift = repeatShift_;
  Judged& last = lastJudged_;
  const std::uint64_t length = length_;
  if (offset + shift >= stopAt || offset + shift + kFinderReach > length) return offset;
  const std::uint64_t wanted =
      std::min((stopAt - 1 - offset) / shift, (length - kFinderReach - offset) / shift);
  // The candidate k shifts on needs the bytes from the one before this to repeat up to
  // `reach` past the one before it, or to the input's end (as RepeatNeeded says); the finder
  // passed the positions between those two.
  const std::uint64_t reach = last.verdict.basisEnd - offset;
  const std::uint64_t needed = std::min(offset + (wanted - 1) * shift + reach, length - shift);
  const std::uint64_t end = repeats_.RepeatEnd(offset - shift, needed, shift);
  std::uint64_t repeated = wanted;
  if (end < needed) {
    if (end < offset + reach) return offset;
    repeated = std::min(wanted, (end - reach - offset) / shift + 1);
  }
  repeats_.AddCredit(2 * repeated * shift);
  last.offset += repeated * shift;
  creditedUpTo_ = std::max(creditedUpTo_, last.offset);
  last.verdict.basisEnd += repeated * shift;
  return last.offset;
}

}  // namespace vellox
