// SPDX-License-Identifier: MIT
#pragma once
// How many cores this process may run on, for sizing thread pools: the CPUs of its affinity
// mask (taskset, a container's cpuset), which std::thread::hardware_concurrency ignores.
#include <sched.h>

#include <algorithm>
#include <thread>

namespace cmp {

inline unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace cmp
