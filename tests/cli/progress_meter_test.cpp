/*
 * Checks the progress line in two steps: its text for given bytes, time and share, and then when
 * the meter draws, covers and clears it. The meter tests pass in each time point themselves, so
 * nothing waits on a real clock. They draw into a temporary file and compare its content after the
 * meter's scope has ended, because its destructor clears the last line.
 */
#include "cli/progress_meter.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/captured_run.h"

namespace vellox::cli {
namespace {

using namespace std::chrono_literals;

struct Progress {
  std::uint64_t bytes;
  std::chrono::duration<double> elapsed;
  std::optional<double> share;
  const char* text;
};

TEST(ProgressTextTest, BytesRateAndShare) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Units step by 1024, so 1536 B is 1.5 KiB, and 1 MiB in 1.5 s is 1024 / 1.5 = 682.7 KiB/s. No
  // elapsed time gives a rate of 0 instead of a division by zero.
  const Progress cases[] = {
      {0, 1s, std::nullopt, "0 B  0 B/s"},
      {1000, 2s, std::nullopt, "1000 B  500 B/s"},
      {1536, 1s, std::nullopt, "1.5 KiB  1.5 KiB/s"},
      {10 * kMiB, 2s, 0.25, "10.0 MiB  5.0 MiB/s  25%"},
      {3 * 1024 * kMiB, 0s, 1.0, "3.0 GiB  0 B/s  100%"},
      {kMiB, 1500ms, 0.004, "1.0 MiB  682.7 KiB/s  0%"},
  };
  for (const Progress& progress : cases) {
    EXPECT_EQ(ProgressText(progress.bytes, progress.elapsed, progress.share), progress.text);
  }
}

class ProgressMeterTest : public ::testing::Test {
 protected:
  std::FILE* terminal_ = std::tmpfile();
  ProgressMeter::Clock::time_point start_{};
};

TEST_F(ProgressMeterTest, DrawsAfterASecondAtMostFourTimesASecondAndClearsAtTheEnd) {
  {
    ProgressMeter meter(terminal_, start_);
    meter.Advanced(1024, 4096, start_ + 999ms);
    meter.Advanced(2048, 4096, start_ + 1000ms);  // drawn: 2 KiB in 1 s, half the whole
    meter.Advanced(3072, 4096, start_ + 1200ms);  // too soon after the last
    meter.Advanced(4096, 4096, start_ + 2000ms);
  }
  // The closing blanks are as wide as the line they cover, 24 characters.
  EXPECT_EQ(testing::ContentsAndClose(terminal_),
            "\r2.0 KiB  2.0 KiB/s  50%"
            "\r4.0 KiB  2.0 KiB/s  100%"
            "\r                        \r");
}

TEST_F(ProgressMeterTest, ShortRunDrawsNothing) {
  {
    ProgressMeter meter(terminal_, start_);
    meter.Advanced(1 << 20, 0, start_ + 900ms);
  }
  EXPECT_EQ(testing::ContentsAndClose(terminal_), "");
}

TEST_F(ProgressMeterTest, ShorterLineCoversTheLongerOneAndClearMakesRoomForAMessage) {
  {
    ProgressMeter meter(terminal_, start_);
    // A whole of 0 stands for an unknown size, so the line has no percentage.
    meter.Advanced(2000, 0, start_ + 2s);  // "2.0 KiB  1000 B/s"
    meter.Advanced(2048, 0, start_ + 3s);  // "2.0 KiB  683 B/s", one shorter
    meter.Clear();
    // The line is already empty, so the second call writes nothing.
    meter.Clear();
    std::fputs("message\n", terminal_);
    // The rate counts from the start: 4096 B in 3.1 s is 1321 B/s, or 1.3 KiB/s.
    meter.Advanced(4096, 0, start_ + 3100ms);  // drawn again at once after a clear
  }
  EXPECT_EQ(testing::ContentsAndClose(terminal_),
            "\r2.0 KiB  1000 B/s"
            "\r2.0 KiB  683 B/s "
            "\r                 \r"
            "message\n"
            "\r4.0 KiB  1.3 KiB/s"
            "\r                  \r");
}

}  // namespace
}  // namespace vellox::cli
