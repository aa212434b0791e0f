#include "platform/web/ConnectionSet.h"

namespace web::http {

void TConnectionSet::Add(const std::shared_ptr<TConnection>& c) {
  cmp::TMutexLock lock(FMu);
  FConns[c.get()] = c;
}

void TConnectionSet::Remove(const TConnection* c) {
  cmp::TMutexLock lock(FMu);
  FConns.erase(c);
  FCv.notify_all();
}

std::vector<std::shared_ptr<TConnection>> TConnectionSet::Live() const {
  std::vector<std::shared_ptr<TConnection>> out;
  cmp::TMutexLock lock(FMu);
  for (const auto& [p, w] : FConns)
    if (auto c = w.lock()) out.push_back(std::move(c));
  return out;
}

bool TConnectionSet::WaitUntilEmpty(std::chrono::milliseconds limit) {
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
