#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/scan/judge/engine.h"
#include "core/scan/judge/history.h"

namespace vellox {
namespace {

// Fills `to[0, total)` with copies of its first `period` bytes, total a multiple of period.
void CopyPeriod(unsigned char* to, std::uint32_t period, std::uint32_t total) {
  for (std::uint32_t have = period; have < total;) {
    const std::uint32_t part = std::min(have, total - have);
    std::memcpy(to + have, to, part);
    have += part;
  }
}

}  // namespace

// Where the blocks between two byte-aligned block starts after stored blocks reach back
// into nothing before the first, and the bytes from the first on repeat at their distance,
// the blocks that follow repeat them: as in a stream of empty blocks and flushes, each the
// same, to the end of the file. The decode passes as many of those periods as the bytes
// repeat for, and returns true when it passed any.
bool CandidateJudge::Engine::PassRepeatedPeriods() {
  constexpr std::uint64_t kCreditPerWork = 8;
  constexpr std::uint64_t kCreditPerPeriod = 64;
  const PeriodStart from = decode_.periodStart;
  const std::int64_t reach = decode_.periodReach;
  decode_.periodStart = {decode_.position, decode_.produced, decode_.stored, decode_.adler, work_};
  decode_.periodReach = kNoReach;
  if (from.position == kUnbounded || reach > -static_cast<std::int64_t>(from.produced)) {
    return false;
  }
  const std::uint64_t start = from.position / 8;
  const std::uint64_t shift = decode_.position / 8 - start;
  repeats_.AddCredit(kCreditPerWork * (work_ - workCredited_) + kCreditPerPeriod);
  workCredited_ = work_;
  // A period's blocks are decoded from its own bytes: period k repeats the first when the
  // bytes repeat up to it.
  const std::uint64_t end = repeats_.RepeatEnd(start, length_ - shift, shift);
  if (end < start + shift) return false;
  const std::uint64_t periods = (end - start) / shift;
  const std::uint64_t produced = decode_.produced - from.produced;
  // A history made anew costs up to a window: a few periods are decoded rather than passed.
  if (produced > 0 && produced * periods < kWindow && periods * (work_ - from.work) < kWindow / 4) {
    return false;
  }
  if (produced > 0) {
    const Adler once = Split(decode_.adler, from.adler, produced);
    decode_.adler = Join(decode_.adler, Repeated(once, produced, periods), produced * periods);
    RepeatHistory(static_cast<std::uint32_t>(std::min<std::uint64_t>(produced, kWindow)), periods);
  }
  decode_.produced += produced * periods;
  decode_.stored += (decode_.stored - from.stored) * periods;
  decode_.position += shift * periods * 8;
  decode_.periodStart = {};  // the decode comes back here, from where the next period is measured
  return true;
}

// The history after `times` more copies of its last `period` bytes: a period of a window or
// more leaves it as it is. When the copies fill a window, the buffer keeps the period alone
// and the copies are made only when a back-reference reaches past it (FillPeriodicHistory).
void CandidateJudge::Engine::RepeatHistory(std::uint32_t period, std::uint64_t times) {
  if (period >= kWindow) return;
  unsigned char* const buffer = buffer_.data();
  if (period * times >= kWindow) {
    if (decode_.pending.length != 0 || decode_.buffered < period) {
      JoinPending();
      Materialize();
    }
    std::memmove(buffer, buffer + decode_.buffered - period, period);
    decode_.buffered = decode_.summed = period;
    decode_.segmentCount = 0;
    decode_.periodicHistory = period;
    work_ += period;
    return;
  }
  JoinPending();
  Materialize();
  decode_.buffered -= period;
  const auto total = static_cast<std::uint32_t>(period * (times + 1));  // with the period itself
  CopyPeriod(buffer + decode_.buffered, period, total);
  decode_.buffered += total;
  decode_.summed = decode_.buffered;
  work_ += total;
}

// Before the buffer's first decode_.periodicHistory bytes the history is those bytes repeated: puts
// enough copies in front for the buffer to hold a window.
void CandidateJudge::Engine::FillPeriodicHistory() {
  const std::uint32_t period = decode_.periodicHistory;
  decode_.periodicHistory = 0;
  if (decode_.buffered >= kWindow) return;
  const std::uint32_t front = (kWindow - decode_.buffered + period - 1) / period * period;
  unsigned char* const buffer = buffer_.data();
  std::memmove(buffer + front, buffer, decode_.buffered);
  std::memcpy(buffer, buffer + front, period);
  CopyPeriod(buffer, period, front);
  decode_.buffered += front;
  decode_.summed = decode_.buffered;
  work_ += front;
}

}  // namespace vellox
