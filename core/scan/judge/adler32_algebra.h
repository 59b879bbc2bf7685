// Adler-32 as its two sums, and the sums of runs of bytes: what joins, splits, repeats
// and extends checksums without summing the bytes again.
#pragma once

#include <cstdint>
#include <limits>

namespace vellox {

constexpr std::uint32_t kAdlerBase = 65521;

// ---- Adler-32 as its two sums, so that pieces can be joined, split and moved --------------

struct Adler {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  std::uint32_t Value() const { return (b << 16) | a; }
};

inline std::uint32_t Mod(std::uint64_t value) {
  return static_cast<std::uint32_t>(value % kAdlerBase);
}

// Whether `value` is a multiple of the base, with a multiply where a remainder takes more:
// times the base's inverse modulo 2^64, the multiples are exactly the values that come out
// no larger than the largest multiple's quotient.
constexpr std::uint64_t kAdlerBaseInverse = [] {
  std::uint64_t inverse = kAdlerBase;  // right in its low three bits, as for any odd number
  for (int step = 0; step < 5; ++step) inverse *= 2 - kAdlerBase * inverse;
  return inverse;
}();
static_assert(kAdlerBase * kAdlerBaseInverse == 1);
inline bool IsMultipleOfTheBase(std::uint64_t value) {
  return value * kAdlerBaseInverse <= std::numeric_limits<std::uint64_t>::max() / kAdlerBase;
}

// The checksum after `length` more bytes, for fewer than kShortSum of them, as a decode sums
// between block starts: without a call.
constexpr std::uint32_t kShortSum = 16;
inline Adler SumFew(Adler start, const unsigned char* data, std::uint32_t length) {
  std::uint32_t a = start.a;
  std::uint32_t b = start.b;
  for (std::uint32_t i = 0; i < length; ++i) {
    a += data[i];
    b += a;
  }
  return {a % kAdlerBase, b % kAdlerBase};
}

// The checksum of `first` followed by `second`, which is `secondLength` bytes long.
inline Adler Join(Adler first, Adler second, std::uint64_t secondLength) {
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
inline Adler Repeated(Adler once, std::uint64_t length, std::uint64_t times) {
  const std::uint64_t sum = once.a == 0 ? kAdlerBase - 1 : once.a - 1;
  const std::uint64_t copies = Mod(times);
  // times (times - 1) / 2, halving whichever of the two is even before the remainders
  const std::uint64_t pairs =
      times % 2 == 0 ? Mod(times / 2) * Mod(times - 1) : Mod(times) * Mod((times - 1) / 2);
  const std::uint32_t a = Mod(1 + copies * sum);
  return {a, Mod(copies * once.b + Mod(Mod(length) * sum) * Mod(pairs))};
}

// The checksum of what follows `prefix` in `whole`, `suffixLength` bytes.
inline Adler Split(Adler whole, Adler prefix, std::uint64_t suffixLength) {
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
inline Adler Extend(Adler first, Totals second, std::uint32_t length) {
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
inline Adler Ahead(Totals first, std::uint32_t length, Adler rest, std::uint32_t restRemainder) {
  const auto sum = static_cast<std::uint32_t>(first.sum);           // below 2^24
  constexpr std::uint64_t kLift = std::uint64_t{kAdlerBase} << 24;  // above any `weighted`
  const std::uint64_t b = length + std::uint64_t{length + restRemainder} * sum + rest.b + kLift -
                          static_cast<std::uint64_t>(first.weighted);
  return {(sum + rest.a) % kAdlerBase, Mod(b)};
}

// The checksum after `length` decoded bytes, sixteen at a time where the processor has the
// vector instructions for it (every x86-64 one does): a decode through real data sums every
// byte it decodes. Out of line, so that SumNewBytes keeps the few bytes between block
// starts cheap.
Adler SumDecoded(Adler start, const unsigned char* data, std::uint32_t length);

}  // namespace vellox
