/*
 * Counts the bits set in the process's affinity mask; a failed query or an empty mask gives 1.
 */
#include <windows.h>

#include <bit>

#include "core/files/cpu_count.h"

namespace vellox {

unsigned UsableCpuCount() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) == 0 ||
      processMask == 0) {
    return 1;
  }
  return static_cast<unsigned>(std::popcount(processMask));
}

}  // namespace vellox
