// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/uHashGate.h"
#include "platform/components/Blocking.h"

using namespace sec;
using namespace std::chrono_literals;

namespace {

// Hashes that stay inside until let go, counting how many are inside at once.
struct THeldHashes {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int inside = 0, most = 0;
  std::vector<int> order;

  void Hash(int id) {
    std::unique_lock lock(mu);
    order.push_back(id);
    most = std::max(most, ++inside);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --inside;
  }
  // Whether `n` are inside within a generous time (the machine may be busy).
  bool Inside(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return inside == n; });
  }
  int Now() {
    std::lock_guard lock(mu);
    return inside;
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

// A pool's queue as the gate sees it.
struct TRequestQueue {
  std::atomic<int64_t> since{0};
  TRequestQueue() { cmp::AddRequestQueue(&since); }
  ~TRequestQueue() { cmp::RemoveRequestQueue(&since); }
};

bool QueuedWithin(THashGate& gate, size_t n) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(1ms))
    if (gate.Queued() == n) return true;
  return false;
}

TEST(HashGateTest, QueuedHashesStartInTheOrderAskedFor) {
  THashGate gate(1, 1);
  THeldHashes held;
  std::vector<std::thread> callers;
  callers.emplace_back([&] { gate.Run([&] { held.Hash(0); }); });
  ASSERT_TRUE(held.Inside(1));
  for (int i = 1; i <= 5; ++i) {
    callers.emplace_back([&, i] { gate.Run([&, i] { held.Hash(i); }); });
    ASSERT_TRUE(QueuedWithin(gate, static_cast<size_t>(i)));
  }
  held.Open();
  for (auto& t : callers) t.join();
  EXPECT_EQ(held.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(held.most, 1);
}

// Every core while requests are served promptly; the reserve while one has waited long, and
// the rest as soon as it is served.
TEST(HashGateTest, WaitingRequestsHoldHashesToTheReserve) {
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting);
    THashGate gate(4, 1);
    THeldHashes held;
    TRequestQueue queue;
    // Its oldest request came a second ago.
    if (waiting) queue.since = (std::chrono::steady_clock::now() - 1s).time_since_epoch().count();
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) callers.emplace_back([&, i] { gate.Run([&, i] { held.Hash(i); }); });
    ASSERT_TRUE(held.Inside(waiting ? 1 : 4));
    std::this_thread::sleep_for(50ms);  // none past the bound starts meanwhile
    EXPECT_EQ(held.Now(), waiting ? 1 : 4);
    if (waiting) {
      queue.since = 0;
      EXPECT_TRUE(held.Inside(4));
    }
    held.Open();
    for (auto& t : callers) t.join();
    EXPECT_EQ(held.most, 4);
    EXPECT_EQ(held.order.size(), 6u);
  }
}

TEST(HashGateTest, ALimitRaisedStartsQueuedHashesAndErrorsReachTheCaller) {
  THashGate gate(1, 1);
  THeldHashes held;
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) callers.emplace_back([&, i] { gate.Run([&, i] { held.Hash(i); }); });
  ASSERT_TRUE(held.Inside(1));
  gate.SetLimit(3);
  EXPECT_EQ(gate.Reserve(), 1);
  EXPECT_TRUE(held.Inside(3));
  held.Open();
  for (auto& t : callers) t.join();
  gate.SetLimit(0);
  EXPECT_EQ(gate.Limit(), 1);
  EXPECT_THROW(gate.Run([] { throw std::runtime_error("out of memory"); }), std::runtime_error);
}

}  // namespace
