#include <sched.h>

#include <gtest/gtest.h>

#include "core/files/cpu_count.h"

namespace vellox {
namespace {

// The count follows the affinity that confines the process, not the machine's CPUs.
TEST(CpuCountTest, CountsTheCpusOfTheAffinity) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(UsableCpuCount(), static_cast<unsigned>(CPU_COUNT(&allowed)));

  cpu_set_t confined;
  CPU_ZERO(&confined);
  int taken = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &confined);
    ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof confined, &confined), 0);
    EXPECT_EQ(UsableCpuCount(), static_cast<unsigned>(taken));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

}  // namespace
}  // namespace vellox
