// SPDX-License-Identifier: MIT
#include "platform/components/TimeSlice.h"

#include <atomic>

namespace cmp {

namespace {
// Process-wide flag that goes from false to true and never back; relaxed order suffices as it
// guards no other data.
std::atomic<bool> gShortSlices{false};
}

bool ShortSlicesGranted() { return gShortSlices.load(std::memory_order_relaxed); }
void NoteShortSliceGranted() { gShortSlices.store(true, std::memory_order_relaxed); }

}  // namespace cmp
