// Telling how far the input repeats itself at a shift: each byte equal to the one `shift`
// bytes after it. A scan asks about one shift again and again, a little further each time,
// so what was compared is kept for the next question at the same shift: a periodic run is
// compared once however many candidates start in it. Comparing spends credit that the
// caller gives as its scan moves on, so the comparisons cost work linear in the input
// whatever its bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/formats/load_word.h"

namespace vellox {

class RepeatFinder {
 public:
  RepeatFinder(const unsigned char* data, std::uint64_t length) : data_(data), length_(length) {}

  void AddCredit(std::uint64_t bytes) { credit_ += bytes; }
  // True when the last RepeatEnd stopped where the bytes differ, not for want of credit.
  bool Differs() const { return differs_; }
  // The bytes compared so far, what the credit bounds.
  std::uint64_t Compared() const { return comparedBytes_; }

  // An end up to which data[i] == data[i + shift] for every i from `from` on: at least `to`
  // when that holds up to `to`, with to + shift within the input; less when the bytes
  // differ sooner or the credit ran out first.
  std::uint64_t RepeatEnd(std::uint64_t from, std::uint64_t to, std::uint64_t shift) {
    if (shift != shift_ || from < start_ || compared_ < from) {
      shift_ = shift;
      start_ = compared_ = from;
      differs_ = false;
    }
    if (compared_ >= to || differs_) return compared_;
    const std::uint64_t limit = std::min(to, compared_ + credit_);
    const std::uint64_t before = compared_;
    while (compared_ < limit) {
      if (compared_ + shift + 8 > length_) {
        if (data_[compared_] != data_[compared_ + shift]) {
          differs_ = true;
          break;
        }
        ++compared_;
        continue;
      }
      const std::uint64_t differ =
          LoadWord(data_ + compared_) ^ LoadWord(data_ + compared_ + shift);
      if (differ != 0) {
        compared_ += static_cast<unsigned>(std::countr_zero(differ)) / 8;
        differs_ = true;
        break;
      }
      compared_ += 8;
    }
    credit_ -= std::min(credit_, compared_ - before);
    comparedBytes_ += compared_ - before;
    return compared_;
  }

 private:
  const unsigned char* data_;
  std::uint64_t length_;
  std::uint64_t credit_ = 0;
  std::uint64_t comparedBytes_ = 0;
  std::uint64_t shift_ = 0;
  // data[i] == data[i + shift_] for each i in [start_, compared_), and, when differs_, not
  // at compared_.
  std::uint64_t start_ = 0;
  std::uint64_t compared_ = 0;
  bool differs_ = false;
};

}  // namespace vellox
