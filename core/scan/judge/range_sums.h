// Σ byte and Σ index × byte over ranges of the input, each made from a recent one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/formats/load_word.h"
#include "core/formats/sse2.h"
#include "core/scan/judge/adler32_algebra.h"
#include "core/scan/judge/deflate_limits.h"

namespace vellox {

// Totals of ranges of the input. Neighbouring candidates ask for ranges that differ by a
// few bytes at either end (the same stored blocks, seen from a little later), so each is
// made from a recent one by moving its ends when that is cheaper than summing it anew.
class RangeSums {
 public:
  RangeSums(const unsigned char* data, std::uint64_t length) : data_(data), length_(length) {}

  // The totals of data[start, end), more than 16 and at most 65535 bytes.
  Totals Of(std::uint64_t start, std::uint64_t end, std::uint64_t& work) {
    // The families of candidates take turns (the first and second stored block of each),
    // so the range to move is most often the one used the time before last.
    for (const std::size_t slot : {used_[1], used_[0]}) {
      Range& range = recent_[slot];
      if (!IsNear(range, start, end)) continue;
      const std::uint64_t moved = Distance(range.start, start) + Distance(range.end, end);
      if (end == range.end) {
        MoveStartNear(range, start);
      } else {
        MoveNear(range, start, end);
      }
      const Totals totals = range.totals;
      Use(slot);
      work += moved;
      return totals;
    }
    return OfFarRange(start, end, work);
  }

  struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    Totals totals;
  };

  // For the candidates of one family in turn, whose ranges end together and start a few
  // bytes later each time (as in a stored block full of headers, each block reaching its
  // end), a caller keeps the range itself: the range returned last, which it moves with
  // MoveOn and gives back with Remember.
  Range Last() const { return recent_[used_[0]]; }
  void Remember(const Range& range) { recent_[used_[0]] = range; }
  // [start, end) from `range`, the same range or one ending at `end` and starting from one
  // to seven bytes later when it can, else from the recent ones.
  void MoveOn(Range& range, std::uint64_t start, std::uint64_t end, std::uint64_t& work) {
    const std::uint64_t moved = start - range.start;
    if (range.end != end || moved - 1 >= 7) {
      if (moved != 0 || range.end != end) range = {start, end, OfAnother(start, end, work)};
      return;
    }
    work += moved;
    MoveStartNear(range, start);
  }
  // Σ byte over the `count` bytes from `at`, fewer than eight, that a word's load holds: what
  // a start moved on by them loses from a range's sum.
  std::int64_t SumOfFew(std::uint64_t at, std::uint64_t count) const {
    return TotalsOfWord(Word(at) & kFirstBytes[static_cast<std::size_t>(count)]).sum;
  }
  // `range` with its start moved on to `start`, which lies in it.
  void MoveStartOn(Range& range, std::uint64_t start) const {
    const Totals lost = TotalsOf(range.start, start);
    range.totals.sum -= lost.sum;
    range.totals.weighted -=
        lost.weighted + static_cast<std::int64_t>(start - range.start) * range.totals.sum;
    range.start = start;
  }

 private:
  // Of, out of line where MoveOn needs it, which is seldom.
  [[gnu::noinline]] Totals OfAnother(std::uint64_t start, std::uint64_t end, std::uint64_t& work) {
    return Of(start, end, work);
  }

  // Of for a range with no recent one near both its ends. Out of line, so that the near
  // move, which nearly every candidate takes, keeps its state in registers.
  [[gnu::noinline]] Totals OfFarRange(std::uint64_t start, std::uint64_t end, std::uint64_t& work) {
    std::uint64_t bestCost = end - start;
    std::size_t best = Nearest(start, end, bestCost);
    work += bestCost;
    if (best == kNone) {
      best = Take();
      recent_[best] = {start, end, TotalsOf(start, end)};
      Use(best);
      return recent_[best].totals;
    }
    // A range far from this one belongs to another family of candidates (raw ones see the
    // same stored blocks from several bit offsets): it is moved as a copy, and stays.
    if (bestCost > kNearby) {
      const std::size_t copy = Take();
      recent_[copy] = recent_[best];
      best = copy;
    }
    Use(best);
    Move(recent_[best], start, end);
    return recent_[best].totals;
  }

  static constexpr std::uint64_t kNearby = 64;
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  static std::uint64_t Distance(std::uint64_t x, std::uint64_t y) { return x > y ? x - y : y - x; }
  // What moving `range` to [start, end) costs; kUnbounded when they do not overlap.
  static std::uint64_t CostOf(const Range& range, std::uint64_t start, std::uint64_t end) {
    if (range.start >= end || start >= range.end) return kUnbounded;
    return Distance(range.start, start) + Distance(range.end, end);
  }

  // The recent range cheapest to move to [start, end), if any is cheaper than `bestCost`,
  // which becomes the cost of moving it.
  std::size_t Nearest(std::uint64_t start, std::uint64_t end, std::uint64_t& bestCost) const {
    std::size_t best = kNone;
    for (std::size_t i = 0; i < recent_.size(); ++i) {
      const std::uint64_t cost = CostOf(recent_[i], start, end);
      if (cost < bestCost) {
        best = i;
        bestCost = cost;
      }
    }
    return best;
  }

  // Each end of `range` less than a word from the one asked for, the bytes between in
  // reach of a word's load (an end that stays loads nothing: MoveStartNear moves the range,
  // even at the input's end). The two then overlap: a range asked for is longer than two
  // words, and its start more than a word from the input's end.
  bool IsNear(const Range& range, std::uint64_t start, std::uint64_t end) const {
    return WithinAWord(range.start, start) && WithinAWord(range.end, end) &&
           (range.end == end || std::min(range.end, end) + 8 <= length_);
  }
  static bool WithinAWord(std::uint64_t x, std::uint64_t y) { return x - y + 7 < 15; }

  // A slot for a new range, the oldest one.
  std::size_t Take() {
    const std::size_t slot = next_;
    next_ = (next_ + 1) % recent_.size();
    return slot;
  }

  void Use(std::size_t slot) {
    used_[1] = used_[0];
    used_[0] = slot;
  }

  Totals TotalsOf(std::uint64_t from, std::uint64_t to) const {
    Totals totals;
    std::uint64_t at = from;
#if VELLOX_SSE2
    if (const std::uint64_t steps = (to - from) / kStepBytes; steps != 0) {
      AddSteps(totals, from, steps);
      at += steps * kStepBytes;
    }
#else
    for (; at + 8 * kWordsPerRun <= to; at += 8 * kWordsPerRun) AddRun(totals, at, at - from);
#endif
    for (; at + 8 <= to; at += 8) AddWord(totals, Word(at), at - from);
    if (at == to) return totals;
    if (at + 8 <= length_) {  // the bytes after `to` are there to load, and masked off
      const auto tail = static_cast<unsigned>(to - at);
      AddWord(totals, Word(at) & ((std::uint64_t{1} << (8 * tail)) - 1), at - from);
      return totals;
    }
    for (; at < to; ++at) {
      totals.sum += data_[at];
      totals.weighted += static_cast<std::int64_t>((at - from) * data_[at]);
    }
    return totals;
  }

  std::uint64_t Word(std::uint64_t at) const { return LoadWord(data_ + at); }

  static constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FF;
  static constexpr std::uint64_t kOnes = 0x0001000100010001;
  static constexpr std::uint64_t kRising = 0x0000000100020003;  // lane j ends up weighing j

  // Adds the eight bytes of `word`, the first in the lowest, the first at index `index`:
  // in 16-bit lanes, one multiply sums the lanes into the top one, another weighs them.
  static void AddWord(Totals& totals, std::uint64_t word, std::uint64_t index) {
    const std::uint64_t even = word & kLanes;        // bytes 0, 2, 4, 6
    const std::uint64_t odd = (word >> 8) & kLanes;  // bytes 1, 3, 5, 7
    const std::uint64_t pairs = even + odd;
    const std::uint64_t sum = (pairs * kOnes) >> 48;
    // byte 2j weighs 2j and byte 2j + 1 weighs 2j + 1
    const std::uint64_t weighted = 2 * ((pairs * kRising) >> 48) + ((odd * kOnes) >> 48);
    totals.sum += static_cast<std::int64_t>(sum);
    totals.weighted += static_cast<std::int64_t>(index * sum + weighted);
  }

  // Adds the kWordsPerRun words from `at`, the first byte at index `index`, as AddWord
  // would one by one, but with the lanes of all of them summed before they are weighed:
  // the lanes of the words so far, summed at each word, weigh each word by the number of
  // words after it. Over eight words no lane passes 16 bits.
  static constexpr std::uint64_t kWordsPerRun = 8;
  void AddRun(Totals& totals, std::uint64_t at, std::uint64_t index) const {
    std::uint64_t pairs = 0;
    std::uint64_t odd = 0;
    std::uint64_t later = 0;  // lane j: Σ pairs of word k × (kWordsPerRun - 1 - k)
    for (std::uint64_t k = 0; k < kWordsPerRun; ++k) {
      const std::uint64_t word = Word(at + 8 * k);
      const std::uint64_t wordOdd = (word >> 8) & kLanes;
      later += pairs;
      pairs += (word & kLanes) + wordOdd;
      odd += wordOdd;
    }
    const std::uint64_t sum = LaneTotal(pairs);
    const std::uint64_t byWord = (kWordsPerRun - 1) * sum - LaneTotal(later);
    const std::uint64_t inWord = 2 * ((pairs * kRising) >> 48) + LaneTotal(odd);
    totals.sum += static_cast<std::int64_t>(sum);
    totals.weighted += static_cast<std::int64_t>(index * sum + 8 * byWord + inWord);
  }
  static std::uint64_t LaneTotal(std::uint64_t lanes) { return (lanes * kOnes) >> 48; }

#if VELLOX_SSE2
  // Adds the `steps` runs of sixteen bytes from `at`, the first at index 0, as AddWord would
  // word by word: each step's sum and weighted bytes in lanes, and the sums of the steps
  // before each, which weigh a step by its place. No lane comes near its width over 65535
  // bytes.
  static constexpr std::uint64_t kStepBytes = 16;
  void AddSteps(Totals& totals, std::uint64_t at, std::uint64_t steps) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowPlaces = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i highPlaces = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
    __m128i sums = zero;      // Σ byte, in two 64-bit lanes
    __m128i earlier = zero;   // Σ over the steps of `sums` before each
    __m128i weighted = zero;  // Σ place in its step × byte, in four 32-bit lanes
    for (std::uint64_t k = 0; k < steps; ++k) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + at + kStepBytes * k));
      earlier = _mm_add_epi64(earlier, sums);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), lowPlaces));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), highPlaces));
    }
    const std::uint64_t sum = WideLaneTotal(sums);
    // Σ place of step × its sum: (steps - 1) × sum less what `earlier` left out
    const std::uint64_t byStep = (steps - 1) * sum - WideLaneTotal(earlier);
    std::array<std::uint32_t, 4> places{};
    std::memcpy(places.data(), &weighted, sizeof weighted);
    totals.sum += static_cast<std::int64_t>(sum);
    totals.weighted += static_cast<std::int64_t>(kStepBytes * byStep + places[0] + places[1] +
                                                 places[2] + places[3]);
  }
  static std::uint64_t WideLaneTotal(__m128i lanes) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
  }
#endif

  // What moving an end of a range from `from` to `to` adds to Σ byte and to Σ (index -
  // `origin`) × byte: the totals of the bytes between, negated when the range loses them.
  Totals Between(std::uint64_t from, std::uint64_t to, std::uint64_t origin) const {
    const bool gains = to >= from;
    const std::uint64_t low = gains ? from : to;
    Totals totals = TotalsOf(low, gains ? to : from);
    totals.weighted += static_cast<std::int64_t>(low - origin) * totals.sum;
    if (!gains) totals = {-totals.sum, -totals.weighted};
    return totals;
  }

  // A word's first `count` bytes, for a count below 8, by a look-up: a shift by a count
  // would tie up the one register that can hold it.
  static constexpr std::array<std::uint64_t, 8> kFirstBytes = [] {
    std::array<std::uint64_t, 8> masks{};
    for (unsigned count = 0; count < masks.size(); ++count)
      masks[count] = (std::uint64_t{1} << (8 * count)) - 1;
    return masks;
  }();

  // The bytes between an end of a range at `from` and one at `to` less than a word away,
  // from the lower.
  std::uint64_t BytesBetween(std::uint64_t from, std::uint64_t to) const {
    return Word(std::min(from, to)) & kFirstBytes[static_cast<std::size_t>(Distance(from, to))];
  }

  // The totals of the bytes of each word, the first in the lowest: with SSE2 the two words
  // at once, one instruction for both sums and one for each word's weighted bytes.
  static std::array<Totals, 2> TotalsOfWords(std::uint64_t first, std::uint64_t second) {
#if VELLOX_SSE2
    const __m128i words =
        _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
    const __m128i zero = _mm_setzero_si128();
    const __m128i sums = _mm_sad_epu8(words, zero);
    const __m128i index = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(words, zero), index);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(words, zero), index);
    __m128i weighted = _mm_add_epi32(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
    weighted = _mm_add_epi32(weighted, _mm_srli_epi64(weighted, 32));
    const __m128i both = _mm_add_epi64(sums, _mm_slli_epi64(weighted, 32));
    const auto f = static_cast<std::uint64_t>(_mm_cvtsi128_si64(both));
    const auto g = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(both, both)));
    return {{{static_cast<std::int64_t>(f & 0xFFFFFFFF), static_cast<std::int64_t>(f >> 32)},
             {static_cast<std::int64_t>(g & 0xFFFFFFFF), static_cast<std::int64_t>(g >> 32)}}};
#else
    std::array<Totals, 2> totals{};
    AddWord(totals[0], first, 0);
    AddWord(totals[1], second, 0);
    return totals;
#endif
  }

  // Move for ends less than a word away: both ends' bytes at once.
  void MoveNear(Range& range, std::uint64_t start, std::uint64_t end) const {
    const std::array<Totals, 2> between =
        TotalsOfWords(BytesBetween(range.end, end), BytesBetween(range.start, start));
    Totals atEnd = between[0];
    Totals atStart = between[1];
    atEnd.weighted += static_cast<std::int64_t>(std::min(range.end, end) - range.start) * atEnd.sum;
    atStart.weighted +=
        static_cast<std::int64_t>(std::min(range.start, start) - range.start) * atStart.sum;
    if (end < range.end) atEnd = {-atEnd.sum, -atEnd.weighted};
    if (start < range.start) atStart = {-atStart.sum, -atStart.weighted};
    Apply(range, start, end, atEnd, atStart);
  }

  // The totals of the bytes of one word, the first in the lowest: with SSE2 one instruction
  // for the sum and one for the weighted bytes.
  static Totals TotalsOfWord(std::uint64_t word) {
#if VELLOX_SSE2
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(word));
    const __m128i zero = _mm_setzero_si128();
    const __m128i index = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i weighted = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), index);
    weighted = _mm_add_epi32(weighted, _mm_srli_si128(weighted, 8));
    weighted = _mm_add_epi32(weighted, _mm_srli_si128(weighted, 4));
    return {_mm_cvtsi128_si64(_mm_sad_epu8(bytes, zero)), _mm_cvtsi128_si32(weighted)};
#else
    Totals totals;
    AddWord(totals, word, 0);
    return totals;
#endif
  }

  // MoveNear for a range whose end stays, as for candidates inside one stored block, each
  // reaching to its end: one word's bytes.
  void MoveStartNear(Range& range, std::uint64_t start) const {
    Totals atStart = TotalsOfWord(BytesBetween(range.start, start));
    atStart.weighted +=
        static_cast<std::int64_t>(std::min(range.start, start) - range.start) * atStart.sum;
    if (start < range.start) atStart = {-atStart.sum, -atStart.weighted};
    Apply(range, start, range.end, {}, atStart);
  }

  // Moving the ends adds the bytes gained and takes the bytes lost, each weighed by its
  // distance from the old start; the new start then takes its distance from the old one
  // times every byte off each weight.
  void Move(Range& range, std::uint64_t start, std::uint64_t end) const {
    Apply(range, start, end, Between(range.end, end, range.start),
          Between(range.start, start, range.start));
  }

  // Moves `range` to [start, end), given what moving each end adds.
  static void Apply(Range& range, std::uint64_t start, std::uint64_t end, Totals atEnd,
                    Totals atStart) {
    const std::int64_t sum = range.totals.sum + atEnd.sum - atStart.sum;
    const std::int64_t weighted = range.totals.weighted + atEnd.weighted - atStart.weighted -
                                  static_cast<std::int64_t>(start - range.start) * sum;
    range = {start, end, {sum, weighted}};
  }

  const unsigned char* data_;
  std::uint64_t length_;
  std::array<Range, 8> recent_{};
  std::size_t next_ = 0;
  std::array<std::size_t, 2> used_{0, 1};  // the slots of the last two ranges returned
};

}  // namespace vellox
