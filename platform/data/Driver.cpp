#include "platform/data/Driver.h"

#include <map>

#include "platform/components/Exceptions.h"

namespace db {

namespace {

struct TDriverEntry {
  TDriverFactory Factory;
  TDriverIdentity Identity;
};

struct TRegistry {
  std::mutex Mutex;
  std::map<std::string, TDriverEntry> Drivers;
  std::map<std::string, std::shared_ptr<TConnectionPool>> Pools;
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry;  // never destroyed: pools may outlive static data sets
  return *r;
}

// Enough idle connections for the sessions served at once; more are closed when returned.
constexpr size_t kMaxIdle = 16;

}  // namespace

void RegisterDriver(const std::string& scheme, TDriverFactory factory, TDriverIdentity identity) {
  auto& r = Registry();
  std::lock_guard lock(r.Mutex);
  r.Drivers[scheme] = {std::move(factory), std::move(identity)};
}

std::shared_ptr<TConnectionPool> TConnectionPool::ForConnectionString(const std::string& cs) {
  auto colon = cs.find(':');
  if (cs.empty()) throw cmp::EDatabaseError("Missing connection string");
  std::string scheme = colon == std::string::npos ? std::string() : cs.substr(0, colon);
  auto& r = Registry();
  std::lock_guard lock(r.Mutex);
  auto d = r.Drivers.find(scheme);
  if (d == r.Drivers.end())
    throw cmp::EDatabaseError("No database driver for connection strings of the form \"" +
                              (scheme.empty() ? cs.substr(0, 20) : scheme) + ":\"");
  std::string id = d->second.Identity ? d->second.Identity(cs) : cs;
  auto& pool = r.Pools[id];
  if (!pool) pool = std::make_shared<TConnectionPool>(cs, d->second.Factory);
  return pool;
}

TConnectionPool::THandle::~THandle() {
  if (FConn && FPool) FPool->Release(std::move(FConn));
}

TConnectionPool::THandle TConnectionPool::Acquire() {
  {
    std::lock_guard lock(FMutex);
    if (!FIdle.empty()) {
      auto c = std::move(FIdle.back());
      FIdle.pop_back();
      return THandle(this, std::move(c));
    }
  }
  return THandle(this, FFactory(FConnectionString));
}

void TConnectionPool::Release(std::unique_ptr<TDriverConnection> c) {
  if (!c->Usable()) return;
  std::lock_guard lock(FMutex);
  if (FIdle.size() < kMaxIdle) FIdle.push_back(std::move(c));
}

void TConnectionPool::Clear() {
  std::vector<std::unique_ptr<TDriverConnection>> idle;
  std::lock_guard lock(FMutex);
  idle.swap(FIdle);
}

size_t TConnectionPool::IdleCount() const {
  std::lock_guard lock(FMutex);
  return FIdle.size();
}

}  // namespace db
