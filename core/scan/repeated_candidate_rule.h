// The shortcut rule "a candidate that repeats the one before": a zlib candidate whose bytes
// equal those of the last one judged, shifted by the distance between them, up to the end
// of what that verdict rests on, ends as that one did, and is not judged again. Once one
// repeats the one before, the finder would find the next ones a shift apart as long as the
// bytes repeat, so the walk passes all of them in one step.
#pragma once

#include <cstdint>
#include <limits>

#include "core/scan/judge/candidate_judge.h"
#include "core/scan/judge/repeat_finder.h"

namespace vellox {

class RepeatedCandidateRule {
 public:
  // `judge` judges the candidates that repeat nothing; both read the same `length` bytes at
  // `data`.
  RepeatedCandidateRule(const unsigned char* data, std::uint64_t length, CandidateJudge& judge);

  // The verdict on the zlib candidate at `offset`: the last one's, shifted, when the bytes
  // repeat far enough; otherwise the judge's.
  Verdict Judge(std::uint64_t offset);
  // True when the candidate at `offset`, the last one judged, took the verdict of the one at
  // `previous`.
  bool RepeatedFrom(std::uint64_t previous, std::uint64_t offset) const {
    return repeatShift_ != 0 && previous == offset - repeatShift_;
  }
  // The verdict the last candidate judged took.
  const Verdict& LastVerdict() const { return lastJudged_.verdict; }
  std::uint64_t LastRepeatedCandidate(std::uint64_t offset, std::uint64_t stopAt);
  // The bytes compared so far (ScanWork::compared).
  std::uint64_t Compared() const { return repeats_.Compared(); }

 private:
  std::uint64_t RepeatNeeded(std::uint64_t shift) const;

  std::uint64_t length_;
  CandidateJudge& judge_;
  // The last zlib candidate judged, and the shift at which it repeated the one before (0
  // when it did not).
  static constexpr std::uint64_t kNotJudged = std::numeric_limits<std::uint64_t>::max();
  struct Judged {
    std::uint64_t offset = kNotJudged;
    Verdict verdict{};
  };
  Judged lastJudged_;
  std::uint64_t repeatShift_ = 0;
  // Candidates before askAgainAt_ are not compared with the one before: the bytes differed
  // `pause_` before it.
  std::uint64_t askAgainAt_ = 0;
  std::uint64_t pause_ = 0;
  // The bytes the scan moved through and the judge's work, up to here, have earned credit.
  std::uint64_t creditedUpTo_ = 0;
  std::uint64_t workCredited_ = 0;
  RepeatFinder repeats_;
};

}  // namespace vellox
