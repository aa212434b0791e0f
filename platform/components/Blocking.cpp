// SPDX-License-Identifier: MIT
#include "platform/components/Blocking.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace cmp {

namespace {
// Each thread has its own pointer, so setting it needs no lock and leaves other threads' waits
// alone.
thread_local TBlockingObserver* tObserver = nullptr;

struct TQueues {
  std::mutex mu;
  std::vector<const std::atomic<int64_t>*> all;
};
TQueues& Queues() {
  static TQueues* q = new TQueues;  // pools may go after static destruction began
  return *q;
}
}  // namespace

void SetThreadBlockingObserver(TBlockingObserver* Observer) { tObserver = Observer; }
TBlockingObserver* ThreadBlockingObserver() { return tObserver; }

void AddRequestQueue(const std::atomic<int64_t>* OldestSince) {
  std::lock_guard lock(Queues().mu);
  Queues().all.push_back(OldestSince);
}

void RemoveRequestQueue(const std::atomic<int64_t>* OldestSince) {
  std::lock_guard lock(Queues().mu);
  auto& all = Queues().all;
  // Drops every entry equal to the pointer; one never added changes nothing.
  all.erase(std::remove(all.begin(), all.end(), OldestSince), all.end());
}

std::chrono::steady_clock::duration LongestRequestWait() {
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  int64_t longest = 0;
  // Held for the whole walk, so RemoveRequestQueue cannot return, and its caller free the counter,
  // while it is read here.
  std::lock_guard lock(Queues().mu);
  for (const std::atomic<int64_t>* q : Queues().all) {
    const int64_t since = q->load(std::memory_order_relaxed);
    // With now at 1000, values 0, 400 and 900 give 600. A request stamped after now was taken
    // gives a negative wait, which max discards.
    if (since != 0) longest = std::max(longest, now - since);
  }
  return std::chrono::steady_clock::duration(longest);
}

}  // namespace cmp
