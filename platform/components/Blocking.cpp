#include "platform/components/Blocking.h"

#include <atomic>

namespace cmp {

namespace {
thread_local TBlockingObserver* tObserver = nullptr;
std::atomic<int> gWaitingRequests{0};
}

void SetThreadBlockingObserver(TBlockingObserver* Observer) { tObserver = Observer; }
TBlockingObserver* ThreadBlockingObserver() { return tObserver; }

void AddWaitingRequests(int Delta) { gWaitingRequests.fetch_add(Delta, std::memory_order_relaxed); }
int WaitingRequests() { return gWaitingRequests.load(std::memory_order_relaxed); }

}  // namespace cmp
