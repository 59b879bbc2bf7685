#include "core/scan/judge/repeat_finder.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace vellox {
namespace {

// Five bytes repeated over 100, with the bytes at `changed` altered.
std::vector<unsigned char> Periodic(std::initializer_list<std::size_t> changed) {
  std::vector<unsigned char> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i % 5 + 1);
  for (const std::size_t at : changed) bytes[at] = 0xEE;
  return bytes;
}

constexpr std::uint64_t kPlenty = 1000;

// Where the bytes stop repeating is found to the byte: in the first word compared, in a
// later one, in the last bytes (compared one at a time), and not at all.
TEST(RepeatFinderTest, EndsAtTheFirstByteThatDiffersFromTheOneAShiftOn) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint64_t from;
    std::uint64_t shift;
    std::uint64_t expected;  // the first i from `from` with bytes[i] != bytes[i + shift]
  };
  const Case cases[] = {
      {"InTheFirstWord", Periodic({8}), 0, 5, 3},
      {"AtTheStart", Periodic({10}), 5, 5, 5},
      {"InALaterWord", Periodic({61}), 0, 5, 56},
      {"AtTheChangedByteItself", Periodic({61}), 57, 5, 61},
      {"InTheLastBytes", Periodic({98}), 40, 5, 93},
      {"AtAWiderShift", Periodic({77}), 2, 10, 67},
      {"AtAShiftThatIsNoPeriod", Periodic({}), 0, 3, 0},
  };
  for (const Case& each : cases) {
    RepeatFinder finder(each.bytes.data(), each.bytes.size());
    finder.AddCredit(kPlenty);
    EXPECT_EQ(finder.RepeatEnd(each.from, 100 - each.shift, each.shift), each.expected)
        << each.name;
  }
  const std::vector<unsigned char> whole = Periodic({});
  RepeatFinder finder(whole.data(), whole.size());
  finder.AddCredit(kPlenty);
  EXPECT_GE(finder.RepeatEnd(0, 95, 5), 95u);
}

// A question at the same shift goes on from what was compared; one at another shift, or
// from before where the comparing began, starts again.
TEST(RepeatFinderTest, KeepsWhatItComparedForTheSameShiftOnly) {
  const std::vector<unsigned char> bytes = Periodic({70});
  RepeatFinder finder(bytes.data(), bytes.size());
  finder.AddCredit(kPlenty);
  EXPECT_GE(finder.RepeatEnd(0, 40, 5), 40u);
  const std::uint64_t afterFirst = finder.Compared();
  EXPECT_GE(finder.RepeatEnd(10, 40, 5), 40u);
  EXPECT_EQ(finder.Compared(), afterFirst);  // nothing compared again
  EXPECT_EQ(finder.RepeatEnd(10, 90, 5), 65u);
  EXPECT_EQ(finder.RepeatEnd(20, 90, 5), 65u);  // the difference is remembered
  EXPECT_EQ(finder.RepeatEnd(66, 90, 5), 70u);  // past it, the bytes are compared anew
  EXPECT_EQ(finder.RepeatEnd(0, 90, 10), 60u);
  EXPECT_EQ(finder.RepeatEnd(0, 90, 5), 65u);
}

// Without credit nothing is compared; what credit allows is compared, and the rest after
// more credit is given, to the same answer.
TEST(RepeatFinderTest, ComparesNoMoreThanItsCredit) {
  const std::vector<unsigned char> bytes = Periodic({90});
  RepeatFinder finder(bytes.data(), bytes.size());
  EXPECT_EQ(finder.RepeatEnd(0, 90, 5), 0u);
  finder.AddCredit(30);
  const std::uint64_t partial = finder.RepeatEnd(0, 90, 5);
  EXPECT_GE(partial, 30u);
  EXPECT_LT(partial, 85u);
  EXPECT_LE(finder.Compared(), 30u + 7);
  finder.AddCredit(kPlenty);
  EXPECT_EQ(finder.RepeatEnd(0, 90, 5), 85u);
  EXPECT_LE(finder.Compared(), 85u + 7);
}

}  // namespace
}  // namespace vellox
