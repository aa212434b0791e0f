// SPDX-License-Identifier: MIT
#pragma once
// TConnectionSet: the HTTP server's open connections, so that stopping can close each one and
// wait until they are gone, and so that their number stays within the server's caps. The
// server owns it; connections add and remove themselves.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/components/Mutex.h"

namespace web::http {

class TConnection;

// Caps on open connections, in all and per client address.
struct TConnectionLimits {
  size_t Total = 0;       // 0: no limit
  size_t PerAddress = 0;  // 0: no limit
  // Peers the per-address cap does not apply to (proxies that carry many clients).
  std::vector<std::string> Uncapped;
};

class TConnectionSet {
 public:
  void SetLimits(TConnectionLimits limits) CMP_EXCLUDES(FMu);

  // Admits a connection from `address`. Refused (false, and the set does not hold it) when
  // the address holds its cap already, or when the total is reached and no connection is idle.
  // At the total, the connections idle longest are told to close to make room: a flood of
  // idle connections costs a newcomer nothing.
  bool Add(const std::shared_ptr<TConnection>& c, const std::string& address) CMP_EXCLUDES(FMu);
  // Called by a connection's destructor; a connection never admitted is ignored.
  void Remove(const TConnection* c) CMP_EXCLUDES(FMu);
  // The connections still alive now.
  std::vector<std::shared_ptr<TConnection>> Live() const CMP_EXCLUDES(FMu);
  // Waits until none is left, for at most `limit`; false when some remain.
  bool WaitUntilEmpty(std::chrono::milliseconds limit) CMP_EXCLUDES(FMu);
  size_t Size() const CMP_EXCLUDES(FMu);

 private:
  struct TEntry {
    // Weak: a connection lives as long as its pending operations hold it.
    std::weak_ptr<TConnection> Conn;
    std::string Address;
    bool Evicted = false;  // told to close to make room; counts as gone
  };
  // Tells the connections idle longest to close, enough to make room for one more (and a few
  // more, so that a flood does not scan the set on every accept); false when none is idle.
  bool EvictIdleLocked(std::vector<std::shared_ptr<TConnection>>& out) CMP_REQUIRES(FMu);

  mutable cmp::TMutex FMu;
  std::condition_variable FCv;
  std::unordered_map<const TConnection*, TEntry> FConns CMP_GUARDED_BY(FMu);
  std::unordered_map<std::string, size_t> FPerAddress CMP_GUARDED_BY(FMu);
  size_t FEvicted CMP_GUARDED_BY(FMu) = 0;
  TConnectionLimits FLimits CMP_GUARDED_BY(FMu);
  std::unordered_set<std::string> FUncapped CMP_GUARDED_BY(FMu);
};

}  // namespace web::http
