// SPDX-License-Identifier: MIT
#include "platform/web/ConnectionSet.h"

#include <algorithm>

#include "platform/web/HttpConnection.h"

namespace web::http {

// Tracks the open connections through weak references and admits new ones, checking the address's
// count first and the total second. At the total, Add marks the longest idle entries as evicted.
// They leave the total at once, but still count for their address, for Size and for WaitUntilEmpty
// until Remove drops them. FMu guards the map, the counts and the limits; new limits act on later
// Add calls only.
void TConnectionSet::SetLimits(TConnectionLimits limits) {
  cmp::TMutexLock lock(FMu);
  FUncapped = {limits.Uncapped.begin(), limits.Uncapped.end()};
  FLimits = std::move(limits);
}

bool TConnectionSet::Add(const std::shared_ptr<TConnection>& c, const std::string& address) {
  // Outlives the lock: dropping a last reference runs a destructor that calls Remove, which takes
  // FMu.
  std::vector<std::shared_ptr<TConnection>> evict;
  {
    cmp::TMutexLock lock(FMu);
    size_t& mine = FPerAddress[address];
    if (FLimits.PerAddress > 0 && mine >= FLimits.PerAddress && !FUncapped.count(address)) {
      if (mine == 0) FPerAddress.erase(address);
      return false;
    }
    if (FLimits.Total > 0 && FConns.size() - FEvicted >= FLimits.Total &&
        !EvictIdleLocked(evict)) {
      // The lookup above may have made a zero count; a refused address must not leave one behind.
      if (mine == 0) FPerAddress.erase(address);
      return false;
    }
    ++mine;
    FConns[c.get()] = TEntry{c, address};
  }
  for (auto& e : evict) e->PostEvict();
  return true;
}

bool TConnectionSet::EvictIdleLocked(std::vector<std::shared_ptr<TConnection>>& out) {
  std::vector<std::pair<int64_t, const TConnection*>> idle;
  for (const auto& [p, e] : FConns) {
    int64_t since = p->IdleSince();  // alive: its destructor waits for FMu to leave the set
    if (!e.Evicted && since != 0) idle.emplace_back(since, p);
  }
  if (idle.empty()) return false;
  // The caller found the total reached, so over is at least 1. With Total 1024 and 1024 counted,
  // over is 1 and 4 more are added, so up to 5 idle ones go.
  const size_t over = FConns.size() - FEvicted + 1 - FLimits.Total;
  const size_t n = std::min(idle.size(), over + FLimits.Total / 256);
  std::nth_element(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(n - 1), idle.end());
  for (size_t i = 0; i < n; ++i) {
    TEntry& e = FConns[idle[i].second];
    e.Evicted = true;
    ++FEvicted;
    if (auto c = e.Conn.lock()) out.push_back(std::move(c));
  }
  return true;
}

void TConnectionSet::Remove(const TConnection* c) {
  cmp::TMutexLock lock(FMu);
  auto it = FConns.find(c);
  if (it == FConns.end()) return;
  if (it->second.Evicted) --FEvicted;
  auto a = FPerAddress.find(it->second.Address);
  if (a != FPerAddress.end() && --a->second == 0) FPerAddress.erase(a);
  FConns.erase(it);
  FCv.notify_all();
}

std::vector<std::shared_ptr<TConnection>> TConnectionSet::Live() const {
  std::vector<std::shared_ptr<TConnection>> out;
  cmp::TMutexLock lock(FMu);
  for (const auto& [p, e] : FConns)
    if (auto c = e.Conn.lock()) out.push_back(std::move(c));
  return out;
}

bool TConnectionSet::WaitUntilEmpty(std::chrono::milliseconds limit) {
  // One fixed deadline, so the wakeup from each Remove does not lengthen the wait.
  auto until = std::chrono::steady_clock::now() + limit;
  cmp::TMutexLock lock(FMu);
  while (!FConns.empty())
    if (!lock.WaitUntil(FCv, until)) return FConns.empty();
  return true;
}

size_t TConnectionSet::Size() const {
  cmp::TMutexLock lock(FMu);
  return FConns.size();
}

}  // namespace web::http
