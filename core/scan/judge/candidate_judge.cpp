#include "core/scan/judge/candidate_judge.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

// SSE2, which every x86-64 has; the 32-bit build keeps the plain loops.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/formats/load_word.h"
#include "core/formats/zlib_header.h"
#include "core/scan/judge/repeat_finder.h"

namespace vellox {
namespace {

constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::uint32_t kWindow = 32768;  // zlib's window, whatever the header's CINFO says
constexpr std::uint32_t kMaxMatch = 258;
// The decoding buffer: two windows, and room for a match that starts just before their end.
constexpr std::uint32_t kBufferBytes = 2 * kWindow + kMaxMatch;
constexpr std::uint32_t kCopySlack = 16;  // what a match copied in steps writes past it
constexpr unsigned kMaxCodeBits = 15;
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kNoReach = std::numeric_limits<std::int64_t>::min() / 2;

// ---- Adler-32 as its two sums, so that pieces can be joined, split and moved --------------

struct Adler {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  std::uint32_t Value() const { return (b << 16) | a; }
};

std::uint32_t Mod(std::uint64_t value) { return static_cast<std::uint32_t>(value % kAdlerBase); }

// Whether `value` is a multiple of the base, with a multiply where a remainder takes more:
// times the base's inverse modulo 2^64, the multiples are exactly the values that come out
// no larger than the largest multiple's quotient.
constexpr std::uint64_t kAdlerBaseInverse = [] {
  std::uint64_t inverse = kAdlerBase;  // right in its low three bits, as for any odd number
  for (int step = 0; step < 5; ++step) inverse *= 2 - kAdlerBase * inverse;
  return inverse;
}();
static_assert(kAdlerBase * kAdlerBaseInverse == 1);
bool IsMultipleOfTheBase(std::uint64_t value) {
  return value * kAdlerBaseInverse <= std::numeric_limits<std::uint64_t>::max() / kAdlerBase;
}

// The checksum after `length` more bytes, for fewer than kShortSum of them, as a walk sums
// between block starts: without a call.
constexpr std::uint32_t kShortSum = 16;
Adler SumFew(Adler start, const unsigned char* data, std::uint32_t length) {
  std::uint32_t a = start.a;
  std::uint32_t b = start.b;
  for (std::uint32_t i = 0; i < length; ++i) {
    a += data[i];
    b += a;
  }
  return {a % kAdlerBase, b % kAdlerBase};
}

// The checksum of `first` followed by `second`, which is `secondLength` bytes long.
Adler Join(Adler first, Adler second, std::uint64_t secondLength) {
  const std::uint64_t n = Mod(secondLength);
  const std::uint32_t before = first.a == 0 ? kAdlerBase - 1 : first.a - 1;  // first.a - 1
  std::uint32_t a = first.a + second.a + kAdlerBase - 1;                     // below 3 × the base
  if (a >= kAdlerBase) a -= kAdlerBase;
  if (a >= kAdlerBase) a -= kAdlerBase;
  return {a, Mod(first.b + std::uint64_t{second.b} + n * before)};
}

// The checksum of `times` copies of bytes whose own checksum is `once`, `length` of them.
// Each copy adds its sum s = a - 1 to a, and to b its own b and `length` times the sum of
// the copies before it: b = times × b_once + length × s × times (times - 1) / 2.
Adler Repeated(Adler once, std::uint64_t length, std::uint64_t times) {
  const std::uint64_t sum = once.a == 0 ? kAdlerBase - 1 : once.a - 1;
  const std::uint64_t copies = Mod(times);
  // times (times - 1) / 2, halving whichever of the two is even before the remainders
  const std::uint64_t pairs =
      times % 2 == 0 ? Mod(times / 2) * Mod(times - 1) : Mod(times) * Mod((times - 1) / 2);
  const std::uint32_t a = Mod(1 + copies * sum);
  return {a, Mod(copies * once.b + Mod(Mod(length) * sum) * Mod(pairs))};
}

// The checksum of what follows `prefix` in `whole`, `suffixLength` bytes.
Adler Split(Adler whole, Adler prefix, std::uint64_t suffixLength) {
  const std::uint64_t n = Mod(suffixLength);
  const std::uint32_t before = prefix.a == 0 ? kAdlerBase - 1 : prefix.a - 1;  // prefix.a - 1
  std::uint32_t a = whole.a + kAdlerBase + 1 - prefix.a;                       // 2 to 2 × the base
  if (a >= kAdlerBase) a -= kAdlerBase;
  if (a >= kAdlerBase) a -= kAdlerBase;
  // b less the prefix's b and n × (prefix.a - 1), lifted by a multiple of the base above both
  constexpr std::uint64_t kLift = std::uint64_t{kAdlerBase} << 17;
  return {a, Mod(whole.b + kLift - prefix.b - n * before)};
}

// Σ byte and Σ index × byte over a run of bytes, the index counted from its first. Over a
// stored block, at most 65535 bytes, they stay below 2^24 and 2^40: exact, with no remainder.
struct Totals {
  std::int64_t sum = 0;
  std::int64_t weighted = 0;
};

// The checksum of `first` followed by `length` bytes whose totals are `second`. Alone those
// bytes give A = 1 + sum and B = length × (1 + sum) - weighted, and joining them adds A - 1
// to a and B + length × (a - 1) to b: b + length × (a + sum) - weighted, two remainders.
Adler Extend(Adler first, Totals second, std::uint32_t length) {
  const auto a = static_cast<std::uint32_t>(first.a + second.sum);  // below 2^25
  constexpr std::uint64_t kLift = std::uint64_t{kAdlerBase} << 24;  // above any `weighted`
  const std::uint64_t b =
      first.b + std::uint64_t{length} * a + kLift - static_cast<std::uint64_t>(second.weighted);
  return {a % kAdlerBase, Mod(b)};
}

// The checksum of a stream whose first `length` bytes have totals `first`, followed by
// bytes whose own checksum is `rest`, as many as `restRemainder` modulo the base: Extend
// from the start, then Join, with two remainders where those take four. Joining adds
// rest.a - 1 to a = 1 + sum, and to b = length × (1 + sum) - weighted it adds rest.b and
// the rest's length × sum.
Adler Ahead(Totals first, std::uint32_t length, Adler rest, std::uint32_t restRemainder) {
  const auto sum = static_cast<std::uint32_t>(first.sum);           // below 2^24
  constexpr std::uint64_t kLift = std::uint64_t{kAdlerBase} << 24;  // above any `weighted`
  const std::uint64_t b = length + std::uint64_t{length + restRemainder} * sum + rest.b + kLift -
                          static_cast<std::uint64_t>(first.weighted);
  return {(sum + rest.a) % kAdlerBase, Mod(b)};
}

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
#if defined(__SSE2__)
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

#if defined(__SSE2__)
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
#if defined(__x86_64__)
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
#if defined(__x86_64__)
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

// ---- Huffman codes, refused where zlib's inflate refuses them ------------------------------

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A decoding table's entry says all a symbol stands for, so that the decoder needs no
// further look-up: the bits it takes (its code's and the extra bits after it), the code's
// alone, a kind and a value (a literal's byte, the base of a length or a distance, a code
// length's symbol). Both bit counts are six-bit fields at the foot of a byte, as a shift
// takes its count: shifting the input by an entry shifts it past the symbol, and by the
// entry's second byte past its code.
constexpr std::uint32_t kSixBits = 63;
constexpr unsigned kCodeBitsShift = 8;
constexpr unsigned kValueShift = 16;
constexpr std::uint32_t kLiteral = 1u << 6;
constexpr std::uint32_t kEndOfBlock = 1u << 7;
// No code starts so, or its symbol is one zlib refuses (lengths 286 and 287, distances 30
// and 31, which only the fixed codes have).
constexpr std::uint32_t kRefused = 1u << 14;
constexpr std::uint32_t kLongCode = 1u << 15;  // longer than the root table: decoded apart

constexpr unsigned UsedBits(std::uint32_t entry) { return entry & kSixBits; }
constexpr unsigned CodeBits(std::uint32_t entry) { return (entry >> kCodeBitsShift) & kSixBits; }
constexpr std::uint32_t ValueOf(std::uint32_t entry) { return entry >> kValueShift; }
// What a code of `length` bits adds to its symbol's meaning.
constexpr std::uint32_t CodeOfLength(unsigned length) { return length << kCodeBitsShift | length; }

// The lowest `count` of `bits`, by a look-up rather than a shift, a negation and a mask;
// any count an entry's field can hold.
constexpr std::array<std::uint32_t, kSixBits + 1> kLowMasks = [] {
  std::array<std::uint32_t, kSixBits + 1> masks{};
  for (unsigned count = 0; count < masks.size(); ++count)
    masks[count] = count < 32 ? (1u << count) - 1 : ~0u;
  return masks;
}();
constexpr std::uint32_t LowBits(std::uint64_t bits, unsigned count) {
  return static_cast<std::uint32_t>(bits) & kLowMasks[count];
}
// The value of the symbol whose entry is `entry` and whose bits start `bits`: its base and
// the extra bits after its code.
constexpr std::uint32_t ValueWithExtra(std::uint32_t entry, std::uint64_t bits) {
  return ValueOf(entry) + (LowBits(bits, UsedBits(entry)) >> CodeBits(entry));
}

constexpr std::uint32_t Based(std::uint32_t base, unsigned extra) {
  return base << kValueShift | extra;
}

constexpr std::array<std::uint32_t, 288> kLiteralMeanings = [] {
  std::array<std::uint32_t, 288> meanings{};
  for (std::uint32_t symbol = 0; symbol < 256; ++symbol)
    meanings[symbol] = kLiteral | symbol << kValueShift;
  meanings[256] = kEndOfBlock;
  for (unsigned i = 0; i < kLengthBase.size(); ++i)
    meanings[257 + i] = Based(kLengthBase[i], kLengthExtra[i]);
  meanings[286] = meanings[287] = kRefused;
  return meanings;
}();

constexpr std::array<std::uint32_t, 32> kDistanceMeanings = [] {
  std::array<std::uint32_t, 32> meanings{};
  for (unsigned i = 0; i < kDistanceBase.size(); ++i)
    meanings[i] = Based(kDistanceBase[i], kDistanceExtra[i]);
  meanings[30] = meanings[31] = kRefused;
  return meanings;
}();

constexpr std::array<std::uint32_t, 19> kCodeLengthMeanings = [] {
  std::array<std::uint32_t, 19> meanings{};
  for (std::uint32_t symbol = 0; symbol < meanings.size(); ++symbol)
    meanings[symbol] = symbol << kValueShift;
  return meanings;
}();

enum class Incomplete { Refused, SingleCodeAllowed };

// A canonical Huffman code, decoded by a table of its first kTableBits bits.
template <unsigned kTableBits>
class HuffmanTable {
 public:
  static constexpr std::uint32_t kTableMask = (1u << kTableBits) - 1;

  // Takes `count` code lengths, and what each symbol stands for. Returns false for an
  // over-subscribed set, an empty one, or an incomplete one unless `incomplete` allows a
  // set of one code of one bit.
  bool Build(const std::uint8_t* lengths, const std::uint32_t* meanings, unsigned count,
             Incomplete incomplete, bool allowEmpty) {
    CountLengths(lengths, count);
    unsigned longest = kMaxCodeBits;
    while (longest > 0 && counts_[longest] == 0) --longest;
    if (longest == 0) {
      root_.fill(kRefused);
      return allowEmpty;
    }
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
      left = 2 * left - counts_[length];
      if (left < 0) return false;
    }
    if (left > 0 && !(incomplete == Incomplete::SingleCodeAllowed && longest == 1)) return false;

    // Symbols without a code go after those with one, so that placing them takes no test,
    // and eight of them together are passed at once.
    std::array<std::uint16_t, kMaxCodeBits + 1> offsets{};
    for (unsigned length = 1; length < kMaxCodeBits; ++length)
      offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts_[length]);
    offsets[0] = static_cast<std::uint16_t>(offsets[kMaxCodeBits] + counts_[kMaxCodeBits]);
    const auto place = [&](unsigned symbol) {
      sorted_[offsets[lengths[symbol]]++] = meanings[symbol] + CodeOfLength(lengths[symbol]);
    };
    for (unsigned symbol = 0; symbol < count; symbol += 8) {
      const unsigned end = std::min(symbol + 8, count);
      if (end - symbol == 8 && LoadWord(lengths + symbol) == 0) continue;
      for (unsigned i = symbol; i < end; ++i) place(i);
    }
    FillRoot(longest);
    return true;
  }

  // The entry of the code that starts `bits` (the next input bits, first in the lowest).
  std::uint32_t Decode(std::uint64_t bits) const {
    const std::uint32_t entry = Root(bits);
    if ((entry & kLongCode) != 0) [[unlikely]]
      return DecodeLong(bits);
    return entry;
  }
  // The entry of the code that starts `bits`, or kLongCode.
  std::uint32_t Root(std::uint64_t bits) const {
    return root_[static_cast<std::size_t>(bits & kTableMask)];
  }

 private:
  // Neighbouring symbols mostly have the same length: counted in one place, each count
  // would wait for its own last store. Four places take turns.
  void CountLengths(const std::uint8_t* lengths, unsigned count) {
    constexpr unsigned kPlaces = 4;
    std::array<std::array<std::uint16_t, kMaxCodeBits + 1>, kPlaces> counts{};
    // Eight symbols without a code count for nothing: they are passed at once.
    unsigned symbol = 0;
    for (; count - symbol >= 8; symbol += 8) {
      if (LoadWord(lengths + symbol) == 0) continue;
      for (unsigned i = symbol; i < symbol + 8; ++i) ++counts[i % kPlaces][lengths[i]];
    }
    for (; symbol < count; ++symbol) ++counts[symbol % kPlaces][lengths[symbol]];
    for (unsigned length = 1; length <= kMaxCodeBits; ++length)
      counts_[length] = static_cast<std::uint16_t>(counts[0][length] + counts[1][length] +
                                                   counts[2][length] + counts[3][length]);
    counts_[0] = 0;
  }

  // The table of the first kTableBits bits, grown a length at a time: each doubling copies
  // the shorter codes' entries into the new half, where they repeat. The codes go in
  // canonical order, their bits reversed as they are read, and the reversed code is
  // counted up as it stands.
  void FillRoot(unsigned longest) {
    root_[0] = root_[1] = kRefused;  // what an incomplete set of one code leaves
    unsigned reversed = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= std::max(longest, kTableBits); ++length) {
      if (length > 1 && length <= kTableBits)
        std::copy_n(root_.begin(), 1u << (length - 1), root_.begin() + (1u << (length - 1)));
      for (unsigned k = 0; k < counts_[length]; ++k, ++index) {
        root_[reversed & kTableMask] = length <= kTableBits ? sorted_[index] : kLongCode;
        reversed = NextReversed(reversed, length);
      }
    }
  }

  // The code after `reversed`, both `length` bits long and read from the lowest bit.
  static unsigned NextReversed(unsigned reversed, unsigned length) {
    const unsigned free = ~reversed & ((1u << length) - 1);
    const unsigned bit = std::bit_floor(free);
    return (reversed & (bit - 1)) | bit;
  }

  // Codes longer than the table: canonical decoding, a bit at a time.
  std::uint32_t DecodeLong(std::uint64_t bits) const {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length, bits >>= 1) {
      code |= static_cast<int>(bits & 1);
      const int count = counts_[length];
      if (code - count < first) return sorted_[static_cast<unsigned>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return kRefused;
  }

  std::array<std::uint32_t, 1u << kTableBits> root_{};
  std::array<std::uint16_t, kMaxCodeBits + 1> counts_{};
  std::array<std::uint32_t, 288> sorted_{};  // the entries in canonical order
};

// Literal and length codes, and distance codes.
using Huffman = HuffmanTable<10>;
// The code-length code's codes are at most seven bits long: its table takes them all.
using CodeLengthCodes = HuffmanTable<7>;

// A block's two codes, side by side: the fast decoding reaches both tables from one
// address.
struct BlockCodes {
  Huffman literals;
  Huffman distances;
};

struct FixedCodes : BlockCodes {
  FixedCodes() {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    literals.Build(lengths.data(), kLiteralMeanings.data(), 288, Incomplete::Refused, false);
    lengths.fill(5);
    distances.Build(lengths.data(), kDistanceMeanings.data(), 32, Incomplete::Refused, false);
  }
};

const FixedCodes& TheFixedCodes() {
  static const FixedCodes codes;
  return codes;
}

// ---- What is known of block starts decoded before ------------------------------------------

enum class End : std::uint8_t { Failed, Final };

// From the block start at `position`, for a candidate with at least `historyNeeded` and
// less than `historyBelow` bytes of data behind it, decoding ends as `end` after `produced`
// more bytes, `stored` of them from stored blocks. A history of `historyBelow` or more
// would pass the back-reference that failed. For End::Final with `historyNeeded` 0 the
// bytes are the same for every candidate, and `adler` is their checksum.
struct Known {
  std::uint64_t position = kUnbounded;
  std::uint64_t produced = 0;
  std::uint64_t stored = 0;
  // End::Final: the first byte after the final block, where a zlib stream's Adler-32 is
  // (or would be: it may lie past the end). End::Failed: the byte where decoding failed,
  // the input's length when it ran out; it read no further than kFailureLookahead past it.
  std::uint64_t trailer = 0;
  std::uint64_t historyBelow = 0;
  std::uint32_t historyNeeded = 0;
  Adler adler;
  std::uint64_t work = 0;  // what decoding on from here to the end cost
  End end = End::Failed;
};

constexpr std::uint64_t kFailureLookahead = 8;  // a symbol's code and extra bits, a stored header

// Block starts whose rest cost less than this are decoded again rather than kept: the
// table is worth a cache miss only where it saves more.
constexpr std::uint64_t kWorthKeeping = 64;

// Two ways per bucket, so that the block starts of one long walk, sparse but needed by
// every candidate after it, are not all pushed out by the dense ones of short walks.
// The table grows with the input up to 2^14 buckets (about 2 MiB).
constexpr unsigned kMaxBucketBits = 14;
constexpr std::size_t kWays = 2;
constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kPublishAhead = 8;
// Stored blocks of at most this many bytes between empty fixed blocks are passed with them.
constexpr std::uint32_t kTinyStored = 8;
constexpr std::uint32_t kNotTiny = std::numeric_limits<std::uint32_t>::max();

// The input bits from `bit` on, the first in the lowest: at least 57 of them, zeros past
// the end.
std::uint64_t LoadBits(const unsigned char* data, std::uint64_t length, std::uint64_t bit) {
  const std::uint64_t byte = bit >> 3;
  std::uint64_t word = 0;
  if (std::endian::native == std::endian::little && byte + 8 <= length) {
    std::memcpy(&word, data + byte, 8);
  } else {
    for (std::uint64_t i = std::min(length, byte + 8); i > byte; --i)
      word = (word << 8) | data[i - 1];
  }
  return word >> (bit & 7);
}

#if defined(__SSE2__)
// The sum of the four 32-bit lanes.
std::uint64_t LaneTotal(__m128i lanes) {
  std::array<std::uint32_t, 4> values{};
  std::memcpy(values.data(), &lanes, sizeof lanes);
  return std::uint64_t{values[0]} + values[1] + values[2] + values[3];
}
#endif

// The checksum after `length` decoded bytes, sixteen at a time where the processor has the
// vector instructions for it (every x86-64 one does): a walk through real data sums every
// byte it decodes. Out of line, so that SumNewBytes keeps the few bytes between block
// starts cheap.
[[gnu::noinline]] Adler SumDecoded(Adler start, const unsigned char* data, std::uint32_t length) {
#if defined(__SSE2__)
  // Each lane stays below 2^32 over this many bytes, the sums' reduction is left till then.
  constexpr std::uint32_t kRun = 5536;
  const __m128i zero = _mm_setzero_si128();
  // A step's bytes weigh 16 down to 1 in the second sum: the first eight, then the others.
  const __m128i firstWeights = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  const __m128i lastWeights = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  std::uint64_t a = start.a;
  std::uint64_t b = start.b;
  while (length >= 16) {
    const std::uint32_t run = std::min(length, kRun) & ~15u;
    __m128i sums = zero;      // Σ byte, in lanes 0 and 2
    __m128i earlier = zero;   // Σ over the steps of `sums` before each
    __m128i weighted = zero;  // Σ weight × byte
    for (std::uint32_t at = 0; at < run; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      earlier = _mm_add_epi32(earlier, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
    }
    b = (b + run * a + 16 * LaneTotal(earlier) + LaneTotal(weighted)) % kAdlerBase;
    a = (a + LaneTotal(sums)) % kAdlerBase;
    data += run;
    length -= run;
  }
  return SumFew({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)}, data, length);
#else
  const auto value = static_cast<std::uint32_t>(adler32(start.Value(), data, length));
  return {value & 0xFFFF, value >> 16};
#endif
}

// A back-reference, and the bits its codes and their extra bits take.
struct Match {
  std::uint32_t length;
  std::uint32_t distance;
  unsigned bits;
};

// The bits after a length's code and extra bits, where its distance's code starts; `bits`
// start the length's code, and `entry` is its entry.
std::uint64_t DistanceBits(std::uint32_t entry, std::uint64_t bits) {
  return bits >> UsedBits(entry);
}

// The back-reference whose length's code has `entry`, its distance's `distanceEntry`, and
// whose bits start `bits`.
Match MatchOf(std::uint32_t entry, std::uint32_t distanceEntry, std::uint64_t bits) {
  return {ValueWithExtra(entry, bits), ValueWithExtra(distanceEntry, DistanceBits(entry, bits)),
          UsedBits(entry) + UsedBits(distanceEntry)};
}

// Copies at least `length` bytes, `kStep` at a time, each step from bytes already there.
template <std::uint32_t kStep>
void CopyInSteps(unsigned char* to, const unsigned char* from, std::uint32_t length) {
  std::uint32_t i = 0;
  do {
    std::memcpy(to + i, from + i, kStep);
    i += kStep;
  } while (i < length);
}

// Copies `length` (at least one) bytes from `distance` back to `to`, sixteen or eight at a
// time where a step does not overlap itself; the buffer has room after its end for the last
// step's excess.
void CopyMatch(unsigned char* to, std::uint32_t distance, std::uint32_t length) {
  const unsigned char* from = to - distance;
  if (distance >= 16) return CopyInSteps<16>(to, from, length);
  if (distance >= 8) return CopyInSteps<8>(to, from, length);
  for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];
}

// Where decoding a Huffman block has come to.
struct Decoding {
  std::uint64_t position;
  std::uint64_t produced;
  std::uint32_t buffered;
  std::uint64_t symbols = 0;
  std::int64_t farthest = kNoReach;  // the largest distance - produced in the block
  std::uint64_t tooFarBack = 0;      // distance - produced of a back-reference that failed
};

// The symbols of a block decoded the careful way before DecodePlain takes over.
constexpr unsigned kCarefulSymbols = 8;

// How DecodePlain stopped: at a symbol for the careful decoding, or at the block's end.
enum class PlainEnd { Careful, Next, Failed };

// The most bits one symbol takes: a length's code and extra bits, a distance's.
constexpr unsigned kMostSymbolBits = 48;

// How many symbols DecodePlain may decode from `next` and `held` before a load of the word
// could pass `last` or a match could leave the buffer without room: its loop then counts
// them down instead of testing both. The word is loaded from the byte after the bits
// held, at most 63 bits past the position, and each symbol moves the position on by at
// most kMostSymbolBits.
std::uint32_t SymbolsWithRoom(const unsigned char* next, const unsigned char* last, unsigned held,
                              std::uint32_t buffered) {
  if (next > last || buffered >= 2 * kWindow) return 0;
  // the bits from the position to the last byte a word may be loaded from
  const std::uint64_t room = 8 * static_cast<std::uint64_t>(last - next) + held;
  if (room < 63) return 0;
  const std::uint64_t byInput = (room - 63) / kMostSymbolBits + 1;
  const std::uint32_t byBuffer = (2 * kWindow - 1 - buffered) / kMaxMatch + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(byInput, byBuffer));
}

// Decodes from `state.position` on while the input holds a word after the position and the
// buffer has room for a match, to the end of the block (its end code, a refused code, a
// distance too far back), or up to a symbol that needs more (a long code, a match into
// history not in the buffer), which is for the careful decoding.
//
// The bits wait in a word, topped up before each symbol with as many whole bytes as it has
// room for: then it holds at least 56, more than any symbol takes (48), and none past the
// end. The bytes before `next` are in the word, and the bits above the `held` ones are
// those that follow, or zeros. Kept apart from the careful decoding, whose calls would
// otherwise push this loop's state out of the registers.
[[gnu::noinline]] PlainEnd DecodePlain(const unsigned char* data, std::uint64_t length,
                                       const BlockCodes& codes, unsigned char* buffer,
                                       Decoding& state) {
  if ((state.position >> 3) + 8 > length) return PlainEnd::Careful;
  const unsigned char* const last = data + (length - 8);  // the last byte a word loads from
  const unsigned char* next = data + (state.position >> 3);
  const auto skipped = static_cast<unsigned>(state.position & 7);
  std::uint64_t word = LoadWord(next) >> skipped;
  next += 7;
  unsigned held = 56 - skipped;
  // Nothing here moves the buffer's first byte, so what was produced is the buffer's count
  // plus a constant, and reaches are counted from the buffer's end.
  const std::uint64_t beforeBuffer = state.produced - state.buffered;
  std::uint32_t buffered = state.buffered;
  std::uint32_t left = SymbolsWithRoom(next, last, held, buffered);
  std::uint64_t granted = left;  // symbols decoded: granted - left
  // The lowest index in the buffer a match copied from: the farthest reach back.
  std::uint32_t lowestSource = std::numeric_limits<std::uint32_t>::max();
  PlainEnd end = PlainEnd::Careful;
  while (left != 0) {
    word |= LoadWord(next) << held;
    next += (63 - held) >> 3;
    held |= 56;
    const std::uint32_t entry = codes.literals.Root(word);
    if ((entry & kLiteral) != 0) {
      buffer[buffered++] = static_cast<unsigned char>(ValueOf(entry));
      word >>= UsedBits(entry);
      held -= UsedBits(entry);
    } else {
      if ((entry & (kEndOfBlock | kRefused | kLongCode)) != 0) {
        if ((entry & kLongCode) != 0) break;
        --left;
        if ((entry & kRefused) != 0) {
          end = PlainEnd::Failed;
          break;
        }
        held -= UsedBits(entry);
        end = PlainEnd::Next;
        break;
      }
      const std::uint64_t distanceBits = DistanceBits(entry, word);
      const std::uint32_t distanceEntry = codes.distances.Root(distanceBits);
      if ((distanceEntry & (kLongCode | kRefused)) != 0) {
        if ((distanceEntry & kLongCode) != 0) break;
        --left;
        end = PlainEnd::Failed;
        break;
      }
      const std::uint32_t distance = ValueWithExtra(distanceEntry, distanceBits);
      if (distance > buffered) {
        // History not in the buffer is for the careful decoding to join. The buffer holds no
        // more than was produced, so only a distance past it can reach before the first
        // byte, zlib's "invalid distance too far back".
        if (distance <= beforeBuffer + buffered) break;
        --left;
        state.tooFarBack = distance - (beforeBuffer + buffered);
        end = PlainEnd::Failed;
        break;
      }
      const std::uint32_t matchLength = ValueWithExtra(entry, word);
      word = distanceBits >> UsedBits(distanceEntry);
      held -= UsedBits(entry) + UsedBits(distanceEntry);
      lowestSource = std::min(lowestSource, buffered - distance);
      CopyMatch(buffer + buffered, distance, matchLength);
      buffered += matchLength;
    }
    if (--left == 0) {
      left = SymbolsWithRoom(next, last, held, buffered);
      granted += left;
    }
  }
  state.position = static_cast<std::uint64_t>(next - data) * 8 - held;
  state.produced = beforeBuffer + buffered;
  state.buffered = buffered;
  state.symbols += granted - left;
  if (lowestSource != std::numeric_limits<std::uint32_t>::max()) {
    state.farthest = std::max(state.farthest, -static_cast<std::int64_t>(lowestSource) -
                                                  static_cast<std::int64_t>(beforeBuffer));
  }
  return end;
}

// Fills `to[0, total)` with copies of its first `period` bytes, total a multiple of period.
void CopyPeriod(unsigned char* to, std::uint32_t period, std::uint32_t total) {
  for (std::uint32_t have = period; have < total;) {
    const std::uint32_t part = std::min(have, total - have);
    std::memcpy(to + have, to, part);
    have += part;
  }
}

}  // namespace

class CandidateJudge::Engine {
 public:
  Engine(const unsigned char* data, std::uint64_t length, bool everyByteStarts)
      : data_(data),
        length_(length),
        endBit_(length * 8),
        bucketBits_(
            std::clamp(static_cast<unsigned>(std::bit_width(length >> 6)), 1u, kMaxBucketBits)),
        bucketShift_(64 - bucketBits_),
        known_(kWays << bucketBits_),
        tags_(kWays << bucketBits_),
        ranges_(data, length),
        everyByteStarts_(everyByteStarts),
        repeats_(data, length) {
    buffer_.resize(kBufferBytes + kCopySlack);
    // Comparing is cheap beside decoding: twice the input's length up front lets the first
    // periods that repeat be passed all at once.
    repeats_.AddCredit(2 * length);
  }

  Verdict Judge(std::uint64_t offset);
  Verdict JudgeDeflate(std::uint64_t offset);
  bool JudgedThroughTheLastRest() const { return throughTheLastRest_; }
  std::size_t CountIncompleteThroughTheLastRest(std::span<const std::uint64_t> offsets);
  std::uint64_t Work() const { return work_; }

 private:
  // Verdict::basisEnd of the walk, `checked` being what a final end's check reads up to.
  std::uint64_t BasisEnd(std::uint64_t checked) const {
    return end_ == End::Failed ? trailer_ + kFailureLookahead : checked;
  }
  enum class BlockEnd { Next, Final, Failed };

  // A block start this walk passed, with what it had made by then.
  struct Mark {
    std::uint64_t position;
    std::uint64_t produced;
    std::uint64_t stored;
    Adler adler;
    // The largest distance - produced of the back-references between the mark before and
    // this one (from the walk's start for the first).
    std::int64_t reachBefore;
    std::uint64_t work;  // the judge's work when the walk passed it
    // The walk's last bytes here, as many as this, are the input's just before it: a stored
    // block ends at it.
    std::uint32_t inputHistory;
  };

  // Stored bytes that are part of the history but not copied into the buffer.
  struct Segment {
    const unsigned char* data;
    std::uint32_t length;
  };

  std::uint64_t Bits() const { return LoadBits(data_, length_, position_); }
  bool Has(std::uint64_t bits) const { return position_ + bits <= endBit_; }
  // Each way has a 16-bit tag beside it, in a table small enough for the cache: most block
  // starts asked about are not known, and the tags say so without touching the entries.
  static std::uint64_t Hash(std::uint64_t position) { return position * 0x9E3779B97F4A7C15u; }
  std::size_t BucketOf(std::uint64_t hash) const {
    return kWays * static_cast<std::size_t>(hash >> bucketShift_);
  }
  static std::uint16_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint16_t>(hash >> 16 | 1);
  }
  // One in eight block starts, picked by position, so the same for every walk.
  static bool IsPicked(std::uint64_t position) { return Hash(position) >> 61 == 0; }
  // The block starts a walk keeps for the table, and looks for there: the picked ones, and
  // each byte-aligned one that ends a stored block (where walks from many candidates meet)
  // or where a later candidate may begin. In a run of empty fixed blocks most byte-aligned
  // ones are neither. A walk that meets another between two kept ones decodes on to the
  // next: denser marks would cost every walk more than they save.
  bool IsKept(std::uint64_t position, bool afterStored) const {
    if ((position & 7) != 0) return IsPicked(position);
    return afterStored || everyByteStarts_ || FollowsZlibHeader(position / 8) || IsPicked(position);
  }
  // A zlib header as the scanner takes them ends just before `byte`.
  bool FollowsZlibHeader(std::uint64_t byte) const {
    return byte >= 2 && IsCandidateHeader(data_[byte - 2], data_[byte - 1]);
  }
  // False when no way holds `position`: the tags alone say so, or that the table holds
  // nothing yet, as through the first walk of the input.
  bool MayBeKnown(std::uint64_t position) const {
    if (nothingKnown_) return false;
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    for (std::size_t i = 0; i < kWays; ++i) {
      if (tags_[bucket + i] == TagOf(hash)) return true;
    }
    return false;
  }
  const Known* Find(std::uint64_t position) const {
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    // Counted from the bucket, so that the compiler need not guard its end against a wrap.
    for (std::size_t i = 0; i < kWays; ++i) {
      const std::size_t way = bucket + i;
      if (tags_[way] == TagOf(hash) && known_[way].position == position) return &known_[way];
    }
    return nullptr;
  }
  void Prefetch(std::uint64_t position) const {
    const std::size_t bucket = BucketOf(Hash(position));
    __builtin_prefetch(&tags_[bucket]);
    for (std::size_t i = 0; i < kWays; ++i) __builtin_prefetch(&known_[bucket + i], 1);
  }
  // The way for `position`: its own, else one that only candidates already judged could
  // reach, else the one nearer the start (soonest of no use).
  Known& SlotFor(std::uint64_t position) {
    const std::uint64_t hash = Hash(position);
    const std::size_t bucket = BucketOf(hash);
    std::size_t chosen = bucket;
    for (std::size_t i = 0; i < kWays; ++i) {
      const std::size_t way = bucket + i;
      const Known& known = known_[way];
      if (known.position == position || known.position == kUnbounded ||
          known.position < frontier_) {
        chosen = way;
        break;
      }
      if (known.position < known_[chosen].position) chosen = way;
    }
    tags_[chosen] = TagOf(hash);
    nothingKnown_ = false;
    return known_[chosen];
  }

  void Walk(std::uint64_t startBit, bool firstBlockShared);
  bool EndsThroughTheLastRest(std::uint64_t offset);
  // How many of the walk's last bytes are the input's just before position_: those of the
  // stored block that ends there, if one does.
  std::uint32_t InputHistory() const { return position_ == storedEnd_ ? storedLength_ : 0; }
  // What a candidate's first stored block must be to take lastTaken_ through it, and what
  // that rest adds to the candidate's checksum.
  struct LastRest {
    std::uint64_t blockStart;  // where the stored block must end; kUnbounded for nowhere
    std::uint32_t fewest;      // LEN: beyond a match's reach, and the history the rest needs
    std::uint64_t historyBelow;
    Adler adler;
    std::uint32_t remainder;  // the rest's length modulo the base
  };
  LastRest TheLastRest() const;
  std::uint32_t StoredBlockThrough(const LastRest& last, std::uint64_t offset) const;
  std::uint32_t AdlerAt(std::uint64_t at) const;
  bool EndedComplete() const;
  bool PassRepeatedPeriods();
  void RepeatHistory(std::uint32_t period, std::uint64_t times);
  void FillPeriodicHistory();
  bool TakeKnownRest(const Known& known);
  void MarkBlockStart();
  void ThinPath();
  void Publish();
  // Out of line, so that a walk with nothing worth keeping pays only Publish's test.
  [[gnu::noinline]] void PublishMarks();
  BlockEnd Block();
  void PassEmptyFixedBlocks();
  // The bytes of the block at `position`, whose first input bits are `bits`, when it is a
  // stored block, not final, of at most kTinyStored bytes that lie a word before the input's
  // end and need neither the pending history joined nor the buffer slid; else kNotTiny.
  std::uint32_t TinyStoredCount(std::uint64_t position, std::uint64_t bits) const {
    const std::uint64_t lengthsAt = (position + 3 + 7) / 8;
    if ((bits & 7) != 0 || lengthsAt + 4 + 8 > length_ || pending_.length != 0) return kNotTiny;
    const std::uint64_t lengths = LoadWord(data_ + lengthsAt);
    const auto count = static_cast<std::uint32_t>(lengths & 0xFFFF);
    if (count != (((lengths >> 16) & 0xFFFF) ^ 0xFFFF) || count > kTinyStored ||
        buffered_ + count > 2 * kWindow)
      return kNotTiny;
    return count;
  }
  // Passes the block TinyStoredCount allows, as Stored and SumBuffer would, with their work:
  // its bytes are copied behind the history and summed at once.
  void PassTinyStored(std::uint64_t position, std::uint32_t count) {
    const unsigned char* const bytes = data_ + (position + 3 + 7) / 8 + 4;
    std::memcpy(buffer_.data() + buffered_, bytes, kTinyStored);  // the buffer has slack
    adler_ = SumFew(adler_, bytes, count);
    buffered_ = summed_ = buffered_ + count;
    produced_ += count;
    stored_ += count;
    work_ += 1 + 2 * std::uint64_t{count};
    position_ = static_cast<std::uint64_t>(bytes + count - data_) * 8;
  }
  BlockEnd Stored(std::uint64_t bits);
  bool ReadDynamicCodes();
  BlockEnd Codes(const BlockCodes& codes);

  void SumBuffer() {
    if (summed_ != buffered_) SumNewBytes();
  }
  // Out of line, so that the test above is all its callers carry.
  [[gnu::noinline]] void SumNewBytes();
  void Slide();
  void Materialize();
  void Append(const unsigned char* bytes, std::uint32_t count);
  // The stored bytes of a block that needs no copy, most often as all the history there is.
  void AddToHistory(const unsigned char* bytes, std::uint32_t count) {
    if (segmentCount_ == 0 && buffered_ == 0 && pending_.length == 0) {
      segments_[0] = {bytes, count};
      segmentCount_ = 1;
      return;
    }
    AddSegment(bytes, count);
  }
  // Out of line, so that AddToHistory's first case is all its caller carries.
  [[gnu::noinline]] void AddSegment(const unsigned char* bytes, std::uint32_t count);
  // Stored bytes of a whole window or more are all the history there is.
  void KeepOnlyTheWindowOf(const unsigned char* bytes, std::uint32_t count) {
    buffered_ = summed_ = 0;
    periodicHistory_ = 0;
    pending_ = {nullptr, 0};
    segments_[0] = {bytes + (count - kWindow), kWindow};
    segmentCount_ = 1;
  }
  void JoinPending();

  const unsigned char* data_;
  std::uint64_t length_;
  std::uint64_t endBit_;
  unsigned bucketBits_;
  unsigned bucketShift_;  // what takes a hash to its bucket's number
  std::vector<Known> known_;
  std::vector<std::uint16_t> tags_;
  bool nothingKnown_ = true;  // no way has been given a block start
  RangeSums ranges_;
  bool everyByteStarts_;
  std::uint64_t work_ = 0;
  RepeatFinder repeats_;
  std::uint64_t workCredited_ = 0;  // the work that has earned repeats_ its credit

  // The walk of one candidate.
  std::uint64_t frontier_ = 0;     // its first block start; later candidates start further on
  bool firstBlockShared_ = false;  // later candidates may start at the same block
  bool afterStored_ = false;       // the last block was stored
  // Where the last stored block's bytes end, and how many: at that block start the walk's
  // last bytes are the input's before it.
  std::uint64_t storedEnd_ = kUnbounded;
  std::uint32_t storedLength_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t produced_ = 0;
  std::uint64_t stored_ = 0;  // the part of produced_ copied from stored blocks
  Adler adler_;
  std::vector<unsigned char> buffer_;
  std::uint32_t buffered_ = 0;
  std::uint32_t summed_ = 0;
  std::array<Segment, 8> segments_{};
  std::size_t segmentCount_ = 0;
  std::uint32_t periodicHistory_ = 0;  // see FillPeriodicHistory
  Segment pending_{nullptr, 0};        // the newest history, when AddToHistory could not take it
  // Room for a whole path, taken once: a walk marks its block starts by an index.
  std::unique_ptr<Mark[]> path_ = std::make_unique_for_overwrite<Mark[]>(kPathCapacity);
  std::size_t pathLength_ = 0;
  std::int64_t lastReach_ = kNoReach;  // the largest distance - produced since the last mark
  std::uint64_t blockCount_ = 0;
  std::uint64_t markStride_ = 1;
  // How it ended.
  End end_ = End::Failed;
  std::uint64_t total_ = 0;
  std::uint64_t storedTotal_ = 0;
  std::uint64_t trailer_ = 0;           // as Known::trailer
  std::int64_t restReach_ = kNoReach;   // `reach` of what came after the last block walked
  std::uint64_t failGap_ = kUnbounded;  // distance - produced of a failed back-reference
  std::uint64_t restWork_ = 0;          // the work of the rest taken from the table
  // The last byte-aligned block start after a stored block that the walk passed, with what
  // it had made by then, and the largest distance - produced of the back-references since.
  struct PeriodStart {
    std::uint64_t position = kUnbounded;
    std::uint64_t produced = 0;
    std::uint64_t stored = 0;
    Adler adler;
    std::uint64_t work = 0;
  };
  PeriodStart periodStart_;
  std::int64_t periodReach_ = kNoReach;
  // The rest the last walk took from the table, and the block start it took it at.
  struct TakenRest {
    std::uint64_t position = kUnbounded;
    Known known;
  };
  TakenRest lastTaken_;
  bool throughTheLastRest_ = false;  // the last Judge took lastTaken_ without a walk

  const FixedCodes& fixed_ = TheFixedCodes();
  BlockCodes dynamic_;
  CodeLengthCodes codeLengths_;
};

Verdict CandidateJudge::Engine::Judge(std::uint64_t offset) {
  throughTheLastRest_ = EndsThroughTheLastRest(offset);
  if (!throughTheLastRest_) Walk((offset + 2) * 8, /*firstBlockShared=*/false);
  if (!EndedComplete()) {
    return {false, total_, 0, total_ - storedTotal_, BasisEnd(trailer_ + 4)};
  }
  return {true, total_, trailer_ + 4, total_ - storedTotal_, trailer_ + 4};
}

// Whether the walk ended with the final block and a right Adler-32 after it.
bool CandidateJudge::Engine::EndedComplete() const {
  return end_ == End::Final && length_ - trailer_ >= 4 && adler_.Value() == AdlerAt(trailer_);
}

// Stored blocks that hold zlib headers, each of whose stored block reaches the same end,
// are the shape that makes the most candidates meet: the candidate at `offset` whose first
// block is a stored block ending where the last walk took the rest from the table takes it
// too, as its walk would, without the walk. Leaves how it ended as Walk does, and returns
// true, when it does.
bool CandidateJudge::Engine::EndsThroughTheLastRest(std::uint64_t offset) {
  const LastRest last = TheLastRest();
  const std::uint32_t count = StoredBlockThrough(last, offset);
  if (count == 0) return false;
  frontier_ = (offset + 2) * 8;
  ++work_;
  const Known& rest = lastTaken_.known;
  end_ = rest.end;
  total_ = count + rest.produced;
  storedTotal_ = count + rest.stored;
  trailer_ = rest.trailer;
  if (rest.end == End::Final) {
    RangeSums::Range range = ranges_.Last();
    ranges_.MoveOn(range, offset + 7, last.blockStart, work_);
    ranges_.Remember(range);
    adler_ = Ahead(range.totals, count, last.adler, last.remainder);
  }
  return true;
}

// As EndsThroughTheLastRest for each, in a loop that keeps what the candidates share in
// registers. A candidate's checksum is right only if its first sum is, which one multiply
// tells: the loop leaves the few whose first sum is right to Judge, and so it needs only
// the sum of each one's stored bytes. The range's weighted total follows once, at the end.
std::size_t CandidateJudge::Engine::CountIncompleteThroughTheLastRest(
    std::span<const std::uint64_t> offsets) {
  const LastRest last = TheLastRest();
  const Known& rest = lastTaken_.known;
  const bool final = rest.end == End::Final && length_ - rest.trailer >= 4;
  const std::uint32_t expected = final ? AdlerAt(rest.trailer) : 0;
  // No sum reaches the base: a checksum that holds one cannot be right.
  const bool checked = final && (expected & 0xFFFF) < kAdlerBase && (expected >> 16) < kAdlerBase;
  // a = sum + last.adler.a, and so it is right when this plus the sum is a multiple.
  const std::uint64_t aLift = std::uint64_t{kAdlerBase} + last.adler.a - (expected & 0xFFFF);
  RangeSums::Range range = ranges_.Last();
  bool summing = false;  // `sum` is that of the stored bytes from `sumStart` to the block's end
  std::uint64_t sumStart = 0;  // where range.start will move to
  std::int64_t sum = 0;
  std::uint64_t work = 0;
  std::size_t count = 0;
  for (; count < offsets.size(); ++count) {
    const std::uint64_t offset = offsets[count];
    if (StoredBlockThrough(last, offset) == 0) break;
    if (!checked) continue;
    const std::uint64_t start = offset + 7;
    if (summing && start - sumStart < 8) {
      sum -= ranges_.SumOfFew(sumStart, start - sumStart);
      work += start - sumStart;
    } else {
      if (summing) ranges_.MoveStartOn(range, sumStart);
      ranges_.MoveOn(range, start, last.blockStart, work);
      sum = range.totals.sum;
      summing = true;
    }
    sumStart = start;
    if (IsMultipleOfTheBase(aLift + static_cast<std::uint64_t>(sum))) break;
  }
  if (summing) ranges_.MoveStartOn(range, sumStart);
  ranges_.Remember(range);
  if (count > 0) frontier_ = (offsets[count - 1] + 2) * 8;
  work_ += work + count;
  return count;
}

CandidateJudge::Engine::LastRest CandidateJudge::Engine::TheLastRest() const {
  const Known& rest = lastTaken_.known;
  const std::uint64_t position = lastTaken_.position;
  return {position % 8 == 0 && position != kUnbounded ? position / 8 : kUnbounded,
          std::max(kMaxMatch + 1, rest.historyNeeded), rest.historyBelow, rest.adler,
          Mod(rest.produced)};
}

// The LEN of the candidate at `offset`, when its first block is a stored block, not final,
// that ends where `last` starts, long enough to make the history `last` needs; else 0.
std::uint32_t CandidateJudge::Engine::StoredBlockThrough(const LastRest& last,
                                                         std::uint64_t offset) const {
  // The header, the block's first byte, LEN and NLEN, in one load: a block that reaches
  // `last` leaves the word's last byte in the input.
  if (offset + 8 > length_) return 0;
  const std::uint64_t word = LoadWord(data_ + offset);
  const auto count = static_cast<std::uint32_t>(word >> 24) & 0xFFFF;
  const auto complement = static_cast<std::uint32_t>(word >> 40) & 0xFFFF;
  if ((word & 0x070000) != 0 || (count ^ complement) != 0xFFFF ||
      offset + 7 + count != last.blockStart || count < last.fewest || count >= last.historyBelow) {
    return 0;
  }
  return count;
}

// The checksum stored big-endian at `at`.
std::uint32_t CandidateJudge::Engine::AdlerAt(std::uint64_t at) const {
  const unsigned char* check = data_ + at;
  return std::uint32_t{check[0]} << 24 | std::uint32_t{check[1]} << 16 |
         std::uint32_t{check[2]} << 8 | check[3];
}

Verdict CandidateJudge::Engine::JudgeDeflate(std::uint64_t offset) {
  // Gzip headers whose names end at the same zero share their data from its first block.
  Walk(offset * 8, /*firstBlockShared=*/true);
  const bool complete = end_ == End::Final;
  return {complete, total_, complete ? trailer_ : 0, total_ - storedTotal_, BasisEnd(trailer_)};
}

// Decodes from the block start at `startBit` until the final block ends or decoding fails,
// leaving how it ended in end_, total_, storedTotal_, trailer_ and adler_.
void CandidateJudge::Engine::Walk(std::uint64_t startBit, bool firstBlockShared) {
  position_ = frontier_ = startBit;
  storedEnd_ = kUnbounded;
  firstBlockShared_ = firstBlockShared;
  produced_ = 0;
  stored_ = 0;
  adler_ = {};
  buffered_ = summed_ = 0;
  segmentCount_ = 0;
  periodicHistory_ = 0;
  pending_ = {nullptr, 0};
  pathLength_ = 0;
  lastReach_ = kNoReach;
  blockCount_ = 0;
  markStride_ = 1;
  restReach_ = kNoReach;
  failGap_ = kUnbounded;
  restWork_ = 0;
  periodStart_ = {};
  periodReach_ = kNoReach;
  end_ = End::Failed;

  for (;;) {
    SumBuffer();
    // The walk's own first block start, where an earlier one may have begun, is looked for too.
    const bool first = position_ == frontier_;
    if (first || IsKept(position_, afterStored_)) {
      // Most block starts are not known: the look-up stays inline.
      if (const Known* known = Find(position_); known != nullptr && TakeKnownRest(*known)) {
        lastTaken_ = {position_, *known};
        break;
      }
      // No later zlib candidate starts at this one's own first block.
      if (!first || firstBlockShared_) MarkBlockStart();
    }
    // In a raw scan a walk starts at every byte and meets the one before at its marks: passing
    // periods would leave none where the next walks arrive, and each would pass them again.
    if (!everyByteStarts_ && afterStored_ && (position_ & 7) == 0 && position_ != frontier_ &&
        PassRepeatedPeriods())
      continue;
    const BlockEnd blockEnd = Block();
    if (blockEnd == BlockEnd::Next) continue;
    total_ = produced_;
    storedTotal_ = stored_;
    if (blockEnd == BlockEnd::Final) {
      end_ = End::Final;
      trailer_ = (position_ + 7) / 8;
      SumBuffer();
    } else {
      trailer_ = position_ / 8;
    }
    break;
  }
  Publish();
}

// Where the blocks between two byte-aligned block starts after stored blocks reach back
// into nothing before the first, and the bytes from the first on repeat at their distance,
// the blocks that follow repeat them: as in a stream of empty blocks and flushes, each the
// same, to the end of the file. The walk passes as many of those periods as the bytes
// repeat for, and returns true when it passed any.
bool CandidateJudge::Engine::PassRepeatedPeriods() {
  constexpr std::uint64_t kCreditPerWork = 8;
  constexpr std::uint64_t kCreditPerPeriod = 64;
  const PeriodStart from = periodStart_;
  const std::int64_t reach = periodReach_;
  periodStart_ = {position_, produced_, stored_, adler_, work_};
  periodReach_ = kNoReach;
  if (from.position == kUnbounded || reach > -static_cast<std::int64_t>(from.produced)) {
    return false;
  }
  const std::uint64_t start = from.position / 8;
  const std::uint64_t shift = position_ / 8 - start;
  repeats_.AddCredit(kCreditPerWork * (work_ - workCredited_) + kCreditPerPeriod);
  workCredited_ = work_;
  // A period's blocks are decoded from its own bytes: period k repeats the first when the
  // bytes repeat up to it.
  const std::uint64_t end = repeats_.RepeatEnd(start, length_ - shift, shift);
  if (end < start + shift) return false;
  const std::uint64_t periods = (end - start) / shift;
  const std::uint64_t produced = produced_ - from.produced;
  // A history made anew costs up to a window: a few periods are decoded rather than passed.
  if (produced > 0 && produced * periods < kWindow && periods * (work_ - from.work) < kWindow / 4) {
    return false;
  }
  if (produced > 0) {
    const Adler once = Split(adler_, from.adler, produced);
    adler_ = Join(adler_, Repeated(once, produced, periods), produced * periods);
    RepeatHistory(static_cast<std::uint32_t>(std::min<std::uint64_t>(produced, kWindow)), periods);
  }
  produced_ += produced * periods;
  stored_ += (stored_ - from.stored) * periods;
  position_ += shift * periods * 8;
  periodStart_ = {};  // the walk comes back here, from where the next period is measured
  return true;
}

// The history after `times` more copies of its last `period` bytes: a period of a window or
// more leaves it as it is. When the copies fill a window, the buffer keeps the period alone
// and the copies are made only when a back-reference reaches past it (FillPeriodicHistory).
void CandidateJudge::Engine::RepeatHistory(std::uint32_t period, std::uint64_t times) {
  if (period >= kWindow) return;
  unsigned char* const buffer = buffer_.data();
  if (period * times >= kWindow) {
    if (pending_.length != 0 || buffered_ < period) {
      JoinPending();
      Materialize();
    }
    std::memmove(buffer, buffer + buffered_ - period, period);
    buffered_ = summed_ = period;
    segmentCount_ = 0;
    periodicHistory_ = period;
    work_ += period;
    return;
  }
  JoinPending();
  Materialize();
  buffered_ -= period;
  const auto total = static_cast<std::uint32_t>(period * (times + 1));  // with the period itself
  CopyPeriod(buffer + buffered_, period, total);
  buffered_ += total;
  summed_ = buffered_;
  work_ += total;
}

// Before the buffer's first periodicHistory_ bytes the history is those bytes repeated: puts
// enough copies in front for the buffer to hold a window.
void CandidateJudge::Engine::FillPeriodicHistory() {
  const std::uint32_t period = periodicHistory_;
  periodicHistory_ = 0;
  if (buffered_ >= kWindow) return;
  const std::uint32_t front = (kWindow - buffered_ + period - 1) / period * period;
  unsigned char* const buffer = buffer_.data();
  std::memmove(buffer + front, buffer, buffered_);
  std::memcpy(buffer, buffer + front, period);
  CopyPeriod(buffer, period, front);
  buffered_ += front;
  summed_ = buffered_;
  work_ += front;
}

// At a block start the table holds as `known`: when the earlier walk decoded on from here
// with a history this one matches, its end is this walk's end.
bool CandidateJudge::Engine::TakeKnownRest(const Known& known) {
  if (produced_ < known.historyNeeded || produced_ >= known.historyBelow) {
    return false;
  }
  // A final end needs this walk's own checksum: the rest's is this walk's only when the
  // rest reaches into no history, or into the same bytes of the input as the walk that
  // left it (which left it only then).
  if (known.end == End::Final && known.historyNeeded > InputHistory()) return false;
  end_ = known.end;
  total_ = produced_ + known.produced;
  storedTotal_ = stored_ + known.stored;
  trailer_ = known.trailer;
  if (known.end == End::Final) adler_ = Join(adler_, known.adler, known.produced);
  restReach_ = known.historyNeeded > 0 ? static_cast<std::int64_t>(known.historyNeeded) -
                                             static_cast<std::int64_t>(produced_)
                                       : kNoReach;
  failGap_ = known.historyBelow == kUnbounded ? kUnbounded : known.historyBelow - produced_;
  restWork_ = known.work;
  return true;
}

// Keeps block starts for the table, at most kPathCapacity of them. The next candidates
// start soon after this one, so the first half stays dense; beyond it a long walk keeps
// every second block start, then every fourth, and so on.
void CandidateJudge::Engine::MarkBlockStart() {
  if ((blockCount_++ & (markStride_ - 1)) != 0) return;  // the stride is a power of two
  if (pathLength_ == kPathCapacity) ThinPath();
  path_[pathLength_++] = {position_, produced_, stored_, adler_, lastReach_, work_, InputHistory()};
  lastReach_ = kNoReach;
}

// Keeps every second mark of a full path's second half, and then marks half as often.
void CandidateJudge::Engine::ThinPath() {
  constexpr std::size_t kDense = kPathCapacity / 2;
  for (std::size_t i = kDense + 1; i < kDense + (kPathCapacity - kDense) / 2; ++i) {
    const std::size_t kept = 2 * i - kDense;
    path_[i] = path_[kept];
    path_[i].reachBefore = std::max(path_[kept - 1].reachBefore, path_[kept].reachBefore);
  }
  lastReach_ = std::max(lastReach_, path_[kPathCapacity - 1].reachBefore);
  pathLength_ = kDense + (kPathCapacity - kDense) / 2;
  markStride_ *= 2;
}

void CandidateJudge::Engine::Publish() {
  // The first mark has the most work behind it: when even that is cheap to do again, as
  // where a second stored block ends each candidate, none is kept.
  if (pathLength_ == 0 || work_ + restWork_ - path_[0].work < kWorthKeeping) return;
  PublishMarks();
}

void CandidateJudge::Engine::PublishMarks() {
  // The largest distance - produced of the back-references after path_[i].
  std::int64_t reach = std::max(restReach_, lastReach_);
  std::uint64_t publishedWork = 0;  // the work after the last mark kept, later on the path
  for (std::size_t i = pathLength_; i-- > 0;) {
    // The ways of a long path's marks lie all over the table: ask for them ahead.
    if (i >= kPublishAhead) Prefetch(path_[i - kPublishAhead].position);
    const Mark& mark = path_[i];
    const std::int64_t after = reach;
    reach = std::max(reach, mark.reachBefore);
    const std::uint64_t work = work_ - mark.work + restWork_;
    if (work < kWorthKeeping) continue;
    // A walk that meets the path at a picked block start little before a kept one decodes
    // on to that one for little more.
    if ((mark.position & 7) != 0 && work - publishedWork < kWorthKeeping) continue;
    const std::int64_t needed = after + static_cast<std::int64_t>(mark.produced);
    // A final end that reaches into the history before the mark is taken only by walks whose
    // history there is the same bytes (each needs its own checksum): bytes of the input just
    // before it, as where stored blocks holding headers all end at one block start.
    if (end_ == End::Final && needed > static_cast<std::int64_t>(mark.inputHistory)) continue;
    Known& known = SlotFor(mark.position);
    known.work = work;
    known.position = mark.position;
    known.produced = total_ - mark.produced;
    known.stored = storedTotal_ - mark.stored;
    known.trailer = trailer_;
    known.end = end_;
    known.historyNeeded = needed > 0 ? static_cast<std::uint32_t>(needed) : 0;
    known.historyBelow = failGap_ == kUnbounded ? kUnbounded : mark.produced + failGap_;
    if (end_ == End::Final) known.adler = Split(adler_, mark.adler, known.produced);
    publishedWork = work;
  }
}

CandidateJudge::Engine::BlockEnd CandidateJudge::Engine::Block() {
  ++work_;
  if (!Has(3)) return BlockEnd::Failed;
  const std::uint64_t bits = Bits();
  const auto header = static_cast<unsigned>(bits & 7);
  position_ += 3;
  BlockEnd end = BlockEnd::Failed;
  afterStored_ = header >> 1 == 0;
  switch (header >> 1) {
    case 0:
      return Stored(bits);
    case 1:
      // An empty block, as a partial flush writes: the end-of-block code, seven zero bits.
      if (((bits >> 3) & 0x7F) == 0 && Has(7)) {
        ++work_;
        position_ += 7;
        if ((header & 1) == 0) PassEmptyFixedBlocks();
        end = BlockEnd::Next;
      } else {
        end = Codes(fixed_);
      }
      break;
    case 2:
      end = ReadDynamicCodes() ? Codes(dynamic_) : BlockEnd::Failed;
      break;
    default:
      return BlockEnd::Failed;
  }
  if (end == BlockEnd::Next && (header & 1) != 0) return BlockEnd::Final;
  return end;
}

// Repeated flushes write runs of empty fixed blocks, and a flush after a few bytes stored
// writes a tiny stored block after a run. The walk passes both here, as many empty blocks to
// a load of the input as it holds, marking the shared block starts on the way; it stops
// before a block start the table may know, before any other block, and after a tiny stored
// block (where Walk looks for periods that repeat), for Walk to take on.
void CandidateJudge::Engine::PassEmptyFixedBlocks() {
  constexpr unsigned kBlockBits = 10;
  constexpr std::uint64_t kBlocksPerLoad = 57 / kBlockBits;  // LoadBits gives at least 57 bits
  constexpr std::uint64_t kLoadMask = (std::uint64_t{1} << (kBlocksPerLoad * kBlockBits)) - 1;
  constexpr std::uint64_t kEmptyBlock = 0b0000000'010;  // not final, fixed, end of block
  constexpr std::uint64_t kEmptyBlocks = kEmptyBlock * (kLoadMask / ((1u << kBlockBits) - 1));
  constexpr std::uint64_t kBlocksPerStep = 2 * kBlocksPerLoad;
  // The walk's place and work stay in registers, and go back where a block start is marked.
  std::uint64_t position = position_;
  std::uint64_t work = work_;
  for (;;) {
    // Two loads' blocks a step: the run to the next stored block is often longer than one.
    std::uint64_t run = 0;
    std::uint64_t bits = LoadBits(data_, length_, position);
    std::uint64_t differ = (bits ^ kEmptyBlocks) & kLoadMask;
    if (differ == 0) {
      run = kBlocksPerLoad;
      bits = LoadBits(data_, length_, position + kBlocksPerLoad * kBlockBits);
      differ = (bits ^ kEmptyBlocks) & kLoadMask;
    }
    run += differ == 0 ? kBlocksPerLoad
                       : static_cast<std::uint64_t>(std::countr_zero(differ)) / kBlockBits;
    if (position + kBlocksPerStep * kBlockBits > endBit_)
      run = std::min(run, (endBit_ - position) / kBlockBits);
    for (std::uint64_t block = 0; block < run; ++block, position += kBlockBits, work += 2) {
      if (!IsKept(position, false)) continue;
      position_ = position;
      work_ = work;
      if (MayBeKnown(position)) return;
      MarkBlockStart();
    }
    if (run == kBlocksPerStep) continue;
    position_ = position;
    work_ = work;
    // The load the run ended in holds the next block's first bits (or, where the input's end
    // cut the run short, bits TinyStoredCount turns away for lack of room).
    const std::uint64_t blocksBefore = run < kBlocksPerLoad ? run : run - kBlocksPerLoad;
    const std::uint32_t count = TinyStoredCount(position, bits >> (kBlockBits * blocksBefore));
    if (count == kNotTiny) return;
    // Its start is looked up and marked as Walk would before the block.
    if (IsKept(position, false)) {
      if (MayBeKnown(position)) return;
      MarkBlockStart();
    }
    PassTinyStored(position, count);
    afterStored_ = true;
    return;
  }
}

// `bits` are the input's from the block's header on: LEN and NLEN, at most ten bits on, are
// in them. Tells a final block's end itself, so that Block ends in the call.
CandidateJudge::Engine::BlockEnd CandidateJudge::Engine::Stored(std::uint64_t bits) {
  const std::uint64_t headerStart = position_ - 3;
  position_ = (position_ + 7) & ~std::uint64_t{7};
  if (!Has(32)) return BlockEnd::Failed;
  const auto lengths = static_cast<std::uint32_t>(bits >> (position_ - headerStart));
  const std::uint32_t count = lengths & 0xFFFF;
  if (count != ((lengths >> 16) ^ 0xFFFF)) return BlockEnd::Failed;
  position_ += 32;
  const std::uint64_t start = position_ / 8;
  if (length_ - start < count) {  // zlib copies what there is, then runs out
    produced_ += length_ - start;
    stored_ += length_ - start;
    position_ = endBit_;
    return BlockEnd::Failed;
  }
  if (count > kMaxMatch) {
    SumBuffer();
    adler_ = Extend(adler_, ranges_.Of(start, start + count, work_), count);
    if (count >= kWindow) {
      KeepOnlyTheWindowOf(data_ + start, count);
    } else {
      AddToHistory(data_ + start, count);
    }
  } else {
    JoinPending();
    work_ += count;
    Append(data_ + start, count);
  }
  produced_ += count;
  stored_ += count;
  position_ += std::uint64_t{count} * 8;
  storedEnd_ = position_;
  storedLength_ = count;
  return (bits & 1) != 0 ? BlockEnd::Final : BlockEnd::Next;
}

bool CandidateJudge::Engine::ReadDynamicCodes() {
  if (!Has(14)) return false;
  const std::uint64_t counts = Bits();
  const unsigned literalCount = 257 + (counts & 31);
  const unsigned distanceCount = 1 + ((counts >> 5) & 31);
  const unsigned codeLengthCount = 4 + ((counts >> 10) & 15);
  position_ += 14;
  if (literalCount > 286 || distanceCount > 30) return false;
  if (!Has(3 * codeLengthCount)) return false;
  const std::uint64_t lengthBits = Bits();
  position_ += 3 * codeLengthCount;
  // Σ 2^(7 - length) over the code-length code's codes, 128 for a complete set, the only
  // kind Build takes here: most sets read from bytes that are no deflate data fail this
  // test, and need no more. zlib reads an empty code-length code, then fails for want of
  // an end-of-block code.
  constexpr std::array<unsigned, 8> kShare = {0, 64, 32, 16, 8, 4, 2, 1};
  unsigned kraft = 0;
  std::array<std::uint8_t, 19> codeLengthLengths{};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    const auto length = static_cast<std::uint8_t>((lengthBits >> (3 * i)) & 7);
    kraft += kShare[length];
    codeLengthLengths[kCodeLengthOrder[i]] = length;
  }
  if (kraft != 128) return false;
  if (!codeLengths_.Build(codeLengthLengths.data(), kCodeLengthMeanings.data(), 19,
                          Incomplete::Refused, false))
    return false;

  std::array<std::uint8_t, 286 + 30> lengths{};
  const unsigned total = literalCount + distanceCount;
  for (unsigned have = 0; have < total;) {
    std::uint64_t bits = Bits();
    const std::uint32_t entry = codeLengths_.Decode(bits);
    const unsigned used = UsedBits(entry);
    if ((entry & kRefused) != 0 || !Has(used)) return false;
    const std::uint32_t symbol = ValueOf(entry);
    bits >>= used;
    if (symbol < 16) {
      position_ += used;
      lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    unsigned extraBits = 7;
    unsigned repeat = 11;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (have == 0) return false;
      extraBits = 2;
      repeat = 3;
      value = lengths[have - 1];
    } else if (symbol == 17) {
      extraBits = 3;
      repeat = 3;
    }
    if (!Has(used + extraBits)) return false;
    repeat += static_cast<unsigned>(bits & ((1u << extraBits) - 1));
    position_ += used + extraBits;
    if (have + repeat > total) return false;
    std::fill_n(lengths.begin() + have, repeat, value);
    have += repeat;
  }
  if (lengths[256] == 0) return false;
  return dynamic_.literals.Build(lengths.data(), kLiteralMeanings.data(), literalCount,
                                 Incomplete::SingleCodeAllowed, false) &&
         dynamic_.distances.Build(lengths.data() + literalCount, kDistanceMeanings.data(),
                                  distanceCount, Incomplete::SingleCodeAllowed, true);
}

CandidateJudge::Engine::BlockEnd CandidateJudge::Engine::Codes(const BlockCodes& codes) {
  JoinPending();
  // The state lives in a local: every byte stored into the buffer could alias the members,
  // which the compiler would then load and store again around each one.
  Decoding state{position_, produced_, buffered_};
  unsigned char* const buffer = buffer_.data();
  const auto slideIfFull = [&] {
    if (state.buffered < 2 * kWindow) return;
    buffered_ = state.buffered;
    Slide();
    state.buffered = buffered_;
  };

  // One symbol, the careful way: `bits` start it, `left` of them lie in the input. Returns
  // the bits it took; `ended` once the block has ended, and `end` how.
  BlockEnd end = BlockEnd::Failed;
  bool ended = false;
  const auto fail = [&] {
    ended = true;
    return 0u;
  };
  const auto symbol = [&](std::uint64_t bits, std::uint64_t left) {
    const std::uint32_t entry = codes.literals.Decode(bits);
    ++state.symbols;
    if ((entry & kLiteral) != 0) {
      if (UsedBits(entry) > left) return fail();
      slideIfFull();
      buffer[state.buffered++] = static_cast<unsigned char>(ValueOf(entry));
      ++state.produced;
      return UsedBits(entry);
    }
    if ((entry & (kEndOfBlock | kRefused)) != 0) {
      ended = true;
      if ((entry & kRefused) == 0 && UsedBits(entry) <= left) end = BlockEnd::Next;
      return UsedBits(entry);
    }
    const std::uint32_t distanceEntry = codes.distances.Decode(DistanceBits(entry, bits));
    if ((distanceEntry & kRefused) != 0) return fail();
    const Match match = MatchOf(entry, distanceEntry, bits);
    if (match.bits > left) return fail();
    // The buffer holds no more than was produced, so only a distance past it can reach
    // before the first byte, zlib's "invalid distance too far back".
    if (match.distance > state.buffered) {
      if (match.distance > state.produced) {
        failGap_ = match.distance - state.produced;
        return fail();
      }
      buffered_ = state.buffered;
      Materialize();
      state.buffered = buffered_;
    }
    slideIfFull();
    state.farthest = std::max(state.farthest, static_cast<std::int64_t>(match.distance) -
                                                  static_cast<std::int64_t>(state.produced));
    CopyMatch(buffer + state.buffered, match.distance, match.length);
    state.buffered += match.length;
    state.produced += match.length;
    return match.bits;
  };

  // Short blocks are decoded the careful way alone: a walk through many of them would
  // spend more on entering DecodePlain than it saves.
  for (unsigned i = 0; i < kCarefulSymbols && !ended; ++i)
    state.position += symbol(LoadBits(data_, length_, state.position), endBit_ - state.position);
  while (!ended) {
    const PlainEnd plainEnd = DecodePlain(data_, length_, codes, buffer, state);
    if (plainEnd != PlainEnd::Careful) {
      if (plainEnd == PlainEnd::Next) end = BlockEnd::Next;
      if (state.tooFarBack != 0) failGap_ = state.tooFarBack;
      break;
    }
    state.position += symbol(LoadBits(data_, length_, state.position), endBit_ - state.position);
  }
  position_ = state.position;
  produced_ = state.produced;
  buffered_ = state.buffered;
  work_ += state.symbols;
  lastReach_ = std::max(lastReach_, state.farthest);
  periodReach_ = std::max(periodReach_, state.farthest);
  return end;
}

void CandidateJudge::Engine::SumNewBytes() {
  const std::uint32_t count = buffered_ - summed_;
  const unsigned char* const bytes = buffer_.data() + summed_;
  adler_ = count < kShortSum ? SumFew(adler_, bytes, count) : SumDecoded(adler_, bytes, count);
  work_ += count;
  summed_ = buffered_;
}

// Keeps the last window of the buffer, which then holds all the history there is.
void CandidateJudge::Engine::Slide() {
  SumBuffer();
  periodicHistory_ = 0;
  std::memmove(buffer_.data(), buffer_.data() + buffered_ - kWindow, kWindow);
  buffered_ = summed_ = kWindow;
  segmentCount_ = 0;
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

// Copies the stored block left pending into the buffer, behind the history before it.
void CandidateJudge::Engine::JoinPending() {
  if (pending_.length == 0) return;
  const Segment pending = pending_;
  pending_ = {nullptr, 0};
  Materialize();
  work_ += pending.length;
  Append(pending.data, pending.length);
  summed_ = buffered_;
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

CandidateJudge::CandidateJudge(const unsigned char* data, std::uint64_t length,
                               bool everyByteStarts)
    : engine_(std::make_unique<Engine>(data, length, everyByteStarts)) {}
CandidateJudge::~CandidateJudge() = default;
Verdict CandidateJudge::Judge(std::uint64_t offset) { return engine_->Judge(offset); }
Verdict CandidateJudge::JudgeDeflate(std::uint64_t offset) { return engine_->JudgeDeflate(offset); }
bool CandidateJudge::JudgedThroughTheLastRest() const {
  return engine_->JudgedThroughTheLastRest();
}
std::size_t CandidateJudge::CountIncompleteThroughTheLastRest(
    std::span<const std::uint64_t> offsets) {
  return engine_->CountIncompleteThroughTheLastRest(offsets);
}
std::uint64_t CandidateJudge::Work() const { return engine_->Work(); }

}  // namespace vellox
