// How many CPUs this process may run on. One implementation per platform
// (cpu_count_posix.cpp, cpu_count_windows.cpp), chosen by the build.
#pragma once

namespace vellox {

// The CPUs in this process's affinity, which may be fewer than the machine has; at least 1.
unsigned UsableCpuCount();

}  // namespace vellox
