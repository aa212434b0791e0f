#pragma once
// TConnectionSet: the HTTP server's open connections, so that stopping can close each one and
// wait until they are gone. The server owns it; connections add and remove themselves.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/components/Mutex.h"

namespace web::http {

class TConnection;

class TConnectionSet {
 public:
  void Add(const std::shared_ptr<TConnection>& c) CMP_EXCLUDES(FMu);
  // Called by a connection's destructor.
  void Remove(const TConnection* c) CMP_EXCLUDES(FMu);
  // The connections still alive now.
  std::vector<std::shared_ptr<TConnection>> Live() const CMP_EXCLUDES(FMu);
  // Waits until none is left, for at most `limit`; false when some remain.
  bool WaitUntilEmpty(std::chrono::milliseconds limit) CMP_EXCLUDES(FMu);
  size_t Size() const CMP_EXCLUDES(FMu);

 private:
  mutable cmp::TMutex FMu;
  std::condition_variable FCv;
  // Weak: a connection lives as long as its pending operations hold it.
  std::unordered_map<const TConnection*, std::weak_ptr<TConnection>> FConns CMP_GUARDED_BY(FMu);
};

}  // namespace web::http
