// SPDX-License-Identifier: MIT
#include "platform/data/Driver.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/components/Exceptions.h"
#include "platform/data/ReadAhead.h"

namespace db {

namespace {

struct TDriverEntry {
  TDriverFactory Factory;
  TDriverIdentity Identity;
};

struct TRegistry {
  cmp::TMutex Mutex;
  std::map<std::string, TDriverEntry> Drivers CMP_GUARDED_BY(Mutex);
  std::map<std::string, std::shared_ptr<TConnectionPool>> Pools CMP_GUARDED_BY(Mutex);
  // The pool of each connection string as it was spelt, in the folder the process was in: a
  // data set finds its pool on every open, and the identity walks the file's path each time.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<TConnectionPool>> BySpelling
      CMP_GUARDED_BY(Mutex);
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry;  // never destroyed: pools may outlive static data sets
  return *r;
}

// Enough idle connections for the sessions served at once; more are closed when returned.
constexpr size_t kMaxIdle = 16;
// Spellings remembered; past that, the identity is worked out again for new ones.
constexpr size_t kMaxSpellings = 1000;

// The library of our own driver for a scheme, with this library's version suffix (".2.4").
std::string DriverLibrary(const std::string& scheme, const std::string& suffix) {
  if (scheme == "sqlite") return "libkssqlite.so" + suffix;
  if (scheme == "postgresql" || scheme == "postgres") return "libkspostgres.so" + suffix;
  return {};
}

// A driver registers itself when its library loads. A program that links it without calling
// it (the linker's --as-needed then drops it) gets it here: from beside this library, else by
// the loader's search.
void LoadDriverLibrary(const std::string& scheme) {
  Dl_info self{};
  std::filesystem::path here;
  std::string suffix;
  // Loaded as "libksdata.so.2.4", suffix becomes ".2.4"; under another file name, as when linked
  // into a program, it stays empty.
  if (dladdr(reinterpret_cast<void*>(&LoadDriverLibrary), &self) && self.dli_fname) {
    here = self.dli_fname;
    const std::string own = here.filename().string();
    const std::string stem = "libksdata.so";
    if (own.rfind(stem, 0) == 0) suffix = own.substr(stem.size());
  }
  const std::string name = DriverLibrary(scheme, suffix);
  if (name.empty()) return;
  // A failed load is silent here; ForConnectionString then finds no driver and raises. The library
  // is never unloaded, since it holds the factory.
  if (!here.empty() && ::dlopen((here.parent_path() / name).c_str(), RTLD_NOW | RTLD_GLOBAL))
    return;
  ::dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

bool HasDriver(const std::string& scheme) {
  auto& r = Registry();
  cmp::TMutexLock lock(r.Mutex);
  return r.Drivers.count(scheme) != 0;
}

}  // namespace

void RegisterDriver(const std::string& scheme, TDriverFactory factory, TDriverIdentity identity) {
  auto& r = Registry();
  cmp::TMutexLock lock(r.Mutex);
  r.Drivers[scheme] = {std::move(factory), std::move(identity)};
}

std::shared_ptr<TConnectionPool> TConnectionPool::ForConnectionString(const std::string& cs) {
  auto colon = cs.find(':');
  if (cs.empty()) throw cmp::EDatabaseError("Missing connection string");
  std::string scheme = colon == std::string::npos ? std::string() : cs.substr(0, colon);
  std::error_code ec;
  std::pair<std::string, std::string> spelling{cs, std::filesystem::current_path(ec).string()};
  auto& r = Registry();
  {
    cmp::TMutexLock lock(r.Mutex);
    if (!ec)
      if (auto it = r.BySpelling.find(spelling); it != r.BySpelling.end()) return it->second;
  }
  if (!HasDriver(scheme)) LoadDriverLibrary(scheme);  // outside the lock: loading registers
  cmp::TMutexLock lock(r.Mutex);
  auto d = r.Drivers.find(scheme);
  if (d == r.Drivers.end())
    throw cmp::EDatabaseError("No database driver for connection strings of the form \"" +
                              (scheme.empty() ? cs.substr(0, 20) : scheme) + ":\"");
  std::string id = d->second.Identity ? d->second.Identity(cs) : cs;
  auto& pool = r.Pools[id];
  if (!pool) pool = std::make_shared<TConnectionPool>(cs, d->second.Factory);
  if (!ec && r.BySpelling.size() < kMaxSpellings) r.BySpelling.emplace(std::move(spelling), pool);
  return pool;
}

// FConn stays empty, so the destructor returns nothing. The handle must not outlive the
// transaction, because Unpin erases the pin it points to.
TConnectionPool::THandle::THandle(TConnectionPool* pool, TPin* pin)
    : FPool(pool), FRaw(pin->Conn.get()), FPin(pin) {}

TConnectionPool::THandle::~THandle() {
  if (FConn && FPool) FPool->Release(std::move(FConn));
}

// Marks the innermost level, so CommitTransaction rolls it back instead of committing.
void TConnectionPool::THandle::NoteFailure() const {
  if (FPin && !FPin->Levels.empty()) FPin->Levels.back().Failed = true;
}

// Counts from 1 at the outermost level: with ids 7 and 9 open, 9 has depth 2. Zero means not open
// here.
int TConnectionPool::TPin::DepthOf(uint64_t id) const {
  for (size_t i = 0; i < Levels.size(); ++i)
    if (Levels[i].Id == id) return static_cast<int>(i) + 1;
  return 0;
}

// A thread in a transaction must get its pinned connection, or its statements would run outside
// it. Otherwise connections without rows ahead go first, sparing those AcquireAhead may want.
TConnectionPool::THandle TConnectionPool::Acquire() {
  SettleOutlived();
  {
    cmp::TMutexLock lock(FMutex);
    auto pin = FPins.find(std::this_thread::get_id());
    if (pin != FPins.end()) return THandle(this, &pin->second);
    auto pick = LatestIdle(0);
    if (pick == FIdle.end() && !FIdle.empty()) pick = FIdle.begin();  // its rows wait longest
    if (pick != FIdle.end()) {
      auto c = std::move(pick->Conn);
      FIdle.erase(pick);
      return THandle(this, std::move(c));
    }
  }
  return THandle(this, FFactory(FConnectionString));
}

// The most recently returned idle connection holding ahead's rows (0: none); idle
// connections are few.
std::vector<TConnectionPool::TIdle>::iterator TConnectionPool::LatestIdle(uint64_t ahead) {
  // Release appends, so searching backwards meets the latest return first. A reverse iterator's
  // base is one past its element, hence std::next.
  for (auto it = FIdle.rbegin(); it != FIdle.rend(); ++it)
    if (it->Conn->Ahead() == ahead) return std::next(it).base();
  return FIdle.end();
}

void TConnectionPool::SettleOutlived() noexcept {
  std::vector<std::unique_ptr<TDriverConnection>> outlived;
  {
    const int64_t now = CoarseNowMs();
    cmp::TMutexLock lock(FMutex);
    for (auto it = FIdle.begin(); it != FIdle.end();) {
      // Expired ones are only taken out here: Release locks FMutex itself, so settling and
      // returning them waits until the block ends.
      if (it->Conn->Ahead() != 0 && now - it->SinceMs >= TReadStamp::kLifetimeMs) {
        outlived.push_back(std::move(it->Conn));
        it = FIdle.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : outlived) {
    c->Settle();
    Release(std::move(c));
  }
}

// Empty when the connection holding these rows has been lent, settled or closed meanwhile. Zero
// marks connections without rows ahead, so it is refused.
std::optional<TConnectionPool::THandle> TConnectionPool::AcquireAhead(uint64_t ahead) {
  if (ahead == 0) return std::nullopt;
  cmp::TMutexLock lock(FMutex);
  auto it = LatestIdle(ahead);
  if (it == FIdle.end()) return std::nullopt;
  auto c = std::move(it->Conn);
  FIdle.erase(it);
  return THandle(this, std::move(c));
}

void TConnectionPool::SettleAhead(uint64_t ahead) noexcept {
  if (ahead == 0) return;
  std::unique_ptr<TDriverConnection> c;
  {
    cmp::TMutexLock lock(FMutex);
    auto it = LatestIdle(ahead);
    if (it == FIdle.end()) return;
    c = std::move(it->Conn);
    FIdle.erase(it);
  }
  c->Settle();
  Release(std::move(c));
}

// Only the pinned thread reads or changes its pin; the mutex guards the map itself.
TConnectionPool::TPin* TConnectionPool::ThreadPin() const {
  cmp::TMutexLock lock(FMutex);
  auto pin = FPins.find(std::this_thread::get_id());
  return pin == FPins.end() ? nullptr : const_cast<TPin*>(&pin->second);
}

bool TConnectionPool::TransactionOpen(uint64_t level) const {
  TPin* pin = ThreadPin();
  return pin && pin->DepthOf(level) != 0;
}

uint64_t TConnectionPool::BeginTransaction() {
  const uint64_t id = ++FLevelIds;
  if (TPin* pin = ThreadPin()) {
    try {
      // Savepoints are numbered by depth, the first nested level being 2, so commit and rollback
      // can name them from DepthOf.
      pin->Conn->Execute(sql::Savepoint(static_cast<int>(pin->Levels.size()) + 1), {});
    } catch (const cmp::EDatabaseError&) {
      pin->Levels.back().Failed = true;
      RethrowWithContext("Cannot begin a transaction");
    }
    pin->Levels.push_back({id, false});
    return id;
  }
  THandle c = Acquire();
  try {
    c->Execute(c->Dialect().Begin, {});
  } catch (const cmp::EDatabaseError&) {
    if (!c->Usable()) c.FConn.reset();  // half begun: never handed out again
    RethrowWithContext("Cannot begin a transaction");
  }
  cmp::TMutexLock lock(FMutex);
  TPin& pin = FPins[std::this_thread::get_id()];
  // Emptying the handle keeps its destructor from returning the pinned connection to the pool.
  pin.Conn = std::move(c.FConn);
  pin.Levels.push_back({id, false});
  return id;
}

// conn outlives the lock, so Release can lock again and a connection not kept closes without
// blocking others.
void TConnectionPool::Unpin(bool keepConnection) {
  std::unique_ptr<TDriverConnection> conn;
  {
    cmp::TMutexLock lock(FMutex);
    auto pin = FPins.find(std::this_thread::get_id());
    if (pin == FPins.end()) return;
    conn = std::move(pin->second.Conn);
    FPins.erase(pin);
  }
  // Rows read inside the transaction are gone or now seen by everyone: pages read before
  // must not be served.
  NoteWrite();
  if (keepConnection && conn) Release(std::move(conn));
}

void TConnectionPool::CommitTransaction(uint64_t level) {
  TPin* pin = ThreadPin();
  const int depth = pin ? pin->DepthOf(level) : 0;
  if (depth == 0)
    throw cmp::EDatabaseError("Cannot commit: the transaction has ended or belongs to another thread");
  if (depth != static_cast<int>(pin->Levels.size()))
    throw cmp::EDatabaseError("Cannot commit: a transaction begun inside this one is still open");
  if (pin->Levels.back().Failed) {
    RollbackTransaction(level);
    throw cmp::EDatabaseError("Cannot commit: a statement of the transaction failed, so it was rolled back");
  }
  if (depth > 1) {
    try {
      pin->Conn->Execute(sql::ReleaseSavepoint(depth), {});
    } catch (const cmp::EDatabaseError&) {
      // The level stays open but marked: a retried commit rolls it back.
      pin->Levels.back().Failed = true;
      RethrowWithContext("Cannot commit");
    }
    pin->Levels.pop_back();
    return;
  }
  try {
    pin->Conn->Execute("COMMIT", {});
  } catch (const cmp::EDatabaseError&) {
    // A failed COMMIT may leave the transaction open, so it is rolled back before reuse; if that
    // fails too, the connection is closed. The level has ended either way.
    bool clean = false;
    try {
      pin->Conn->Execute("ROLLBACK", {});
      clean = pin->Conn->Usable();
    } catch (const cmp::EDatabaseError&) {
    }
    Unpin(clean);
    RethrowWithContext("Cannot commit");
  }
  Unpin(true);
}

// May end levels still open inside this one: rolling back depth 2 of 3 leaves only the outermost.
// An ended level is ignored.
void TConnectionPool::RollbackTransaction(uint64_t level) noexcept {
  TPin* pin = ThreadPin();
  const int depth = pin ? pin->DepthOf(level) : 0;
  if (depth == 0) return;
  if (depth > 1) {
    try {
      pin->Conn->Execute(sql::RollbackToSavepoint(depth), {});
      // ROLLBACK TO keeps the savepoint itself, so it must be released too.
      pin->Conn->Execute(sql::ReleaseSavepoint(depth), {});
      pin->Levels.resize(depth - 1);
    } catch (const cmp::EDatabaseError&) {
      pin->Levels.resize(depth - 1);
      pin->Levels.back().Failed = true;  // the outer levels can only be rolled back now
    }
    NoteWrite();
    return;
  }
  bool clean = false;
  try {
    pin->Conn->Execute("ROLLBACK", {});
    clean = pin->Conn->Usable();
  } catch (const cmp::EDatabaseError&) {
  }
  Unpin(clean);  // a connection that could not roll back is closed, never reused
}

// An unusable or surplus connection closes when c is dropped. Others go to the back, an order
// LatestIdle and Acquire rely on.
void TConnectionPool::Release(std::unique_ptr<TDriverConnection> c) {
  if (!c->Usable()) return;
  cmp::TMutexLock lock(FMutex);
  if (FIdle.size() < kMaxIdle) FIdle.push_back({std::move(c), CoarseNowMs()});
}

// idle is declared before the lock and so destroyed after it: connections close with the mutex
// free. Lent and pinned ones are untouched.
void TConnectionPool::Clear() {
  std::vector<TIdle> idle;
  cmp::TMutexLock lock(FMutex);
  idle.swap(FIdle);
}

size_t TConnectionPool::IdleCount() const {
  cmp::TMutexLock lock(FMutex);
  return FIdle.size();
}

}  // namespace db
