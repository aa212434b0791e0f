// SPDX-License-Identifier: MIT
#pragma once
// The kernel's time slice for the calling thread (Linux 6.12 and later, for normal threads; an
// older kernel ignores it). A thread that serves short requests asks for a short slice, so
// it is run at once when it wakes on a core busy with long work, without taking a larger
// share of the processor than its weight gives: unlike a lower priority for the long work,
// which other programs on a busy machine then starve.
#include <linux/sched.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace cmp {

// Whether a thread of the process was given a short slice (the kernel supports them).
bool ShortSlicesGranted();
void NoteShortSliceGranted();

// slice: 0 for the kernel's default; the kernel clamps others to 0.1..100 ms. False when the
// kernel refused (the thread keeps its slice).
inline bool SetThreadTimeSlice(std::chrono::microseconds slice) {
  struct {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
  } attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));  // kept as it is
  if (errno != 0) return false;
  attr.nice = nice;
  attr.runtime = static_cast<uint64_t>(slice.count()) * 1000;
  if (syscall(SYS_sched_setattr, 0, &attr, 0) != 0) return false;
  if (slice.count() > 0) NoteShortSliceGranted();
  return true;
}

}  // namespace cmp
