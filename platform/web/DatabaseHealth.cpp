// SPDX-License-Identifier: MIT
#include "platform/web/DatabaseHealth.h"

#include <exception>
#include <utility>

#include "platform/data/Driver.h"
#include "platform/web/ServerLog.h"

namespace web {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TDatabaseHealth::TDatabaseHealth(std::vector<std::string> connectionStrings,
                                 std::chrono::milliseconds interval)
    : FConnectionStrings(std::move(connectionStrings)), FInterval(interval) {}

bool TDatabaseHealth::Check(std::string& detail) const {
  for (const std::string& cs : FConnectionStrings) {
    try {
      // Through the pool, so a connection left over from before a restart is replaced: a read
      // that finds its connection lost runs once more on a fresh one.
      db::TConnectionPool::ForConnectionString(cs)->Read(
          [](db::TDriverConnection& c) { return c.Execute("SELECT 1", {}); });
    } catch (const std::exception& e) {
      detail = e.what();
      return false;
    }
  }
  return true;
}

bool TDatabaseHealth::Reachable() {
  if (FConnectionStrings.empty()) return true;
  if (NowMs() - FCheckedAtMs.load(std::memory_order_acquire) < FInterval.count())
    return FReachable.load(std::memory_order_acquire);
  // Another worker is asking: its predecessor's answer stands until it knows.
  if (!FCheck.TryLock()) return FReachable.load(std::memory_order_acquire);
  cmp::TMutexLock lock(FCheck, std::adopt_lock);
  if (NowMs() - FCheckedAtMs.load(std::memory_order_acquire) < FInterval.count())
    return FReachable.load(std::memory_order_acquire);
  std::string detail;
  const bool now = Check(detail);
  const bool before = FReachable.exchange(now, std::memory_order_acq_rel);
  FCheckedAtMs.store(NowMs(), std::memory_order_release);
  if (before && !now)
    log::Error("Health: a database the server needs cannot be reached; new sessions are refused: " +
               detail);
  else if (!before && now)
    log::Warning("Health: the databases answer again; new sessions are taken");
  return now;
}

}  // namespace web
