// SPDX-License-Identifier: MIT
#include "platform/web/LiveSessions.h"

#include <algorithm>
#include <chrono>

#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/Driver.h"
#include "platform/web/Random.h"
#include "platform/web/ServerLog.h"

namespace web {

namespace {

// A row lost in a power cut is a session an administrator does not see for a while.
template <class F>
auto Run(const std::string& store, F&& op) {
  // Callers release FMu before they come here, so a slow database does not hold up sessions that
  // need only the map.
  return db::TConnectionPool::ForConnectionString(store)->Apart(std::forward<F>(op), false);
}

void LogStoreError(const std::exception& e) {
  log::Error(std::string("The table of live sessions cannot be written: ") + e.what(),
             "live-sessions");
}

}  // namespace

TLiveSessions::TLiveSessions() : FInstance(RandomHex(8)) {}

TLiveSessions& TLiveSessions::Shared() {
  // Never deleted, so no destructor runs at exit while another thread may still be using the mutex
  // or the map.
  static TLiveSessions* live = new TLiveSessions;  // lives to the process's end
  return *live;
}

// Wall-clock time, because servers compare these values with each other through the shared table.
// A steady clock would mean nothing on another machine.
int64_t TLiveSessions::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void TLiveSessions::CreateTable(db::TConnection& Connection) {
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS LiveSessions (SessionKey TEXT NOT NULL PRIMARY KEY, "
      "ServerId TEXT NOT NULL, ServerName TEXT NOT NULL, UserName TEXT NOT NULL, UserKey TEXT NOT NULL, Address TEXT NOT "
      "NULL, SinceAt BIGINT NOT NULL, LastAt BIGINT NOT NULL, SeenAt BIGINT NOT NULL, EndedAt "
      "BIGINT NOT NULL)");
  // OfUser selects by UserKey and Flush updates by ServerId; these two indexes serve those
  // queries.
  Connection.ExecSQL("CREATE INDEX IF NOT EXISTS LiveSessionsUser ON LiveSessions (UserKey)");
  Connection.ExecSQL("CREATE INDEX IF NOT EXISTS LiveSessionsServer ON LiveSessions (ServerId)");
}

void TLiveSessions::SetStore(const std::string& ConnectionString) {
  cmp::TMutexLock lock(FMu);
  FStore = ConnectionString;
}

std::string TLiveSessions::Store() const {
  cmp::TMutexLock lock(FMu);
  return FStore;
}

void TLiveSessions::SetServerName(const std::string& Name, bool Replace) {
  cmp::TMutexLock lock(FMu);
  // With Replace false a name that was set earlier stays, so a default can be offered without
  // overriding it.
  if (Replace || FServer.empty()) FServer = Name;
}

std::string TLiveSessions::ServerName() const {
  cmp::TMutexLock lock(FMu);
  return FServer.empty() ? std::string("this server") : FServer;
}

std::string TLiveSessions::LoggedIn(const std::string& User, const std::string& Address) {
  const int64_t now = NowMs();
  TLiveSession row{RandomHex(16), ServerName(), User, Address, now, now, true};
  const std::string store = Store();
  if (!store.empty()) {
    try {
      Run(store, [&](db::TDriverConnection& c) {
        // The placeholders are numbered, so ?6 fills SinceAt, LastAt and SeenAt with the same
        // time. Setting SeenAt at once lets the row count as live before the first Refresh.
        // EndedAt 0 means not ended.
        return c.Execute(Sql(c, "INSERT INTO LiveSessions (SessionKey, ServerId, ServerName, "
                                "UserName, UserKey, Address, SinceAt, LastAt, SeenAt, EndedAt) "
                                "VALUES (?1, ?7, ?2, ?3, ?4, ?5, ?6, ?6, ?6, 0)"),
                         {row.Key, row.Server, row.User, cmp::FoldCase(User), row.Address, now,
                          FInstance});
      });
    } catch (const std::exception& e) {
      LogStoreError(e);
    }
  }
  cmp::TMutexLock lock(FMu);
  FEntries[row.Key] = TEntry{row};
  return row.Key;
}

void TLiveSessions::LoggedOut(const std::string& Key) {
  {
    cmp::TMutexLock lock(FMu);
    // The erase decides who goes on: a second logout, or a key this server does not hold, returns
    // without touching the store.
    if (FEntries.erase(Key) == 0) return;
  }
  const std::string store = Store();
  if (store.empty()) return;
  try {
    Run(store, [&](db::TDriverConnection& c) {
      return c.Execute(Sql(c, "DELETE FROM LiveSessions WHERE SessionKey = ?1"), {Key});
    });
  } catch (const std::exception& e) {
    LogStoreError(e);  // the row goes stale with this server's next refresh
  }
}

void TLiveSessions::Compact(const std::string& Key) {
  cmp::TMutexLock lock(FMu);
  auto it = FEntries.find(Key);
  if (it == FEntries.end()) return;
  TEntry e = it->second;  // copies every string here
  FEntries.erase(it);
  // The entry is found again through its own Row.Key, because the erase has made the iterator
  // invalid. Erasing first also matters: emplace does nothing when the key is still present.
  FEntries.emplace(e.Row.Key, std::move(e));
}

bool TLiveSessions::Touch(const std::string& Key) {
  {
    cmp::TMutexLock lock(FMu);
    auto it = FEntries.find(Key);
    if (it == FEntries.end()) return true;  // not ours to judge
    // Once an end is known here, later requests are refused from memory without a query.
    if (it->second.Ended) return false;
    it->second.Row.LastMs = NowMs();
    // Only marks the entry; Flush writes the time later, so a request costs the store one read and
    // no write.
    it->second.Dirty = true;
  }
  const std::string store = Store();
  if (store.empty()) return true;
  try {
    // One look at the row by its key: ended from another server?
    const bool ended = Run(store, [&](db::TDriverConnection& c) {
      db::TRowBuilder out(1, 2);
      c.Query(Sql(c, "SELECT EndedAt FROM LiveSessions WHERE SessionKey = ?1"), {Key},
              {db::ftInteger}, out);
      // A missing row counts as not ended, so a session whose insert failed at login goes on
      // working.
      return out.Rows.Count == 1 && out.Rows.Row(0)[0].I > 0;
    });
    if (!ended) return true;
  } catch (const std::exception& e) {
    LogStoreError(e);  // a store that is down ends nobody
    return true;
  }
  cmp::TMutexLock lock(FMu);
  // Looked up again because the lock was released during the query and the session may have logged
  // out meanwhile. Keeping the result spares the next request the query.
  if (auto it = FEntries.find(Key); it != FEntries.end()) it->second.Ended = true;
  return false;
}

std::vector<TLiveSession> TLiveSessions::OfUser(const std::string& User) {
  const std::string folded = cmp::FoldCase(User), store = Store(), server = ServerName();
  std::vector<TLiveSession> out;
  if (store.empty()) {
    cmp::TMutexLock lock(FMu);
    for (const auto& [key, e] : FEntries)
      if (!e.Ended && cmp::FoldCase(e.Row.User) == folded) out.push_back(e.Row);
  } else {
    Run(store, [&](db::TDriverConnection& c) {
      db::TRowBuilder rows(6, 10000);
      // The cut-off drops rows whose server has gone quiet. With now at 100000 and kStaleMs at
      // 30000, a row seen at 70000 is listed and one seen at 69999 is not.
      c.Query(Sql(c, "SELECT SessionKey, ServerName, UserName, Address, SinceAt, LastAt FROM "
                     "LiveSessions WHERE UserKey = ?1 AND EndedAt = 0 AND SeenAt >= ?2"),
              {folded, NowMs() - kStaleMs},
              {db::ftString, db::ftString, db::ftString, db::ftString, db::ftInteger,
               db::ftInteger},
              rows);
      for (size_t i = 0; i < rows.Rows.Count; ++i) {
        const db::TCell* r = rows.Rows.Row(i);
        auto text = [&](int k) { return std::string(rows.Rows.TextOf(r[k])); };
        out.push_back({text(0), text(1), text(2), text(3), r[4].I, r[5].I, false});
      }
      return 0;
    });
    cmp::TMutexLock lock(FMu);
    for (TLiveSession& s : out)
      if (auto it = FEntries.find(s.Key); it != FEntries.end()) {
        // The row may have been read before End wrote its mark, but End sets Ended in memory
        // first. The emptied key marks the session for removal below, since real handles are not
        // empty.
        if (it->second.Ended) s.Key.clear();
        s.LastMs = std::max(s.LastMs, it->second.Row.LastMs);  // fresher than its row
        s.Here = true;
      }
    std::erase_if(out, [](const TLiveSession& s) { return s.Key.empty(); });
  }
  // A row keeps the server name of its login time; sessions held here show the current one.
  for (TLiveSession& s : out)
    if (s.Here) s.Server = server;
  // The key breaks ties, so sessions begun in the same millisecond keep their order from one call
  // to the next.
  std::sort(out.begin(), out.end(), [](const TLiveSession& a, const TLiveSession& b) {
    return a.SinceMs != b.SinceMs ? a.SinceMs < b.SinceMs : a.Key < b.Key;
  });
  return out;
}

bool TLiveSessions::End(const std::string& Key) {
  bool here = false;
  {
    cmp::TMutexLock lock(FMu);
    if (auto it = FEntries.find(Key); it != FEntries.end() && !it->second.Ended) {
      // The entry stays in the map, because Touch must find it to answer false at the session's
      // next request.
      it->second.Ended = true;
      here = true;
    }
  }
  const std::string store = Store();
  if (store.empty()) return here;
  // Errors are not caught here, unlike on the session's side: the caller learns that the store
  // failed, though a session held here is already marked as ended. The condition EndedAt = 0 keeps
  // the first end time and makes a repeated call change no row.
  const int64_t changed = Run(store, [&](db::TDriverConnection& c) {
    return c.Execute(
        Sql(c, "UPDATE LiveSessions SET EndedAt = ?2 WHERE SessionKey = ?1 AND EndedAt = 0"),
        {Key, NowMs()});
  });
  return here || changed > 0;
}

void TLiveSessions::Refresh() {
  const int64_t now = NowMs();
  int64_t last = FRefreshedAt.load();
  // Of several threads that read the same last time, the exchange lets one through and the others
  // return. After a refresh at 10000, a call at 14999 does nothing and one at 15000 writes.
  if (now - last < kRefreshMs || !FRefreshedAt.compare_exchange_strong(last, now)) return;
  Flush(now);
}

void TLiveSessions::Flush(int64_t nowMs) {
  const std::string store = Store();
  if (store.empty()) return;
  std::vector<std::pair<std::string, int64_t>> touched;
  {
    cmp::TMutexLock lock(FMu);
    for (auto& [key, e] : FEntries)
      if (e.Dirty) {
        touched.emplace_back(key, e.Row.LastMs);
        // Cleared under the same lock that copies the time. A request arriving during the writes
        // below sets it again and is picked up by the next flush.
        e.Dirty = false;
      }
  }
  try {
    Run(store, [&](db::TDriverConnection& c) {
      for (const auto& [key, lastMs] : touched)
        c.Execute(Sql(c, "UPDATE LiveSessions SET LastAt = ?2 WHERE SessionKey = ?1"),
                  {key, lastMs});
      // Covers this run's idle sessions too, which keeps them listed although they send no
      // requests. It comes before the delete so that after a long pause this server's rows carry a
      // fresh time and are not removed. The delete takes rows unseen for 20 times 30000 ms, which
      // is ten minutes.
      c.Execute(Sql(c, "UPDATE LiveSessions SET SeenAt = ?2 WHERE ServerId = ?1"),
                {FInstance, nowMs});
      // Rows of servers gone for long (they stopped without logging their sessions out).
      return c.Execute(Sql(c, "DELETE FROM LiveSessions WHERE SeenAt < ?1"),
                       {nowMs - 20 * kStaleMs});
    });
  } catch (const std::exception& e) {
    LogStoreError(e);
  }
}

void TLiveSessions::Clear() {
  cmp::TMutexLock lock(FMu);
  // Rows in the store are left alone; without further marks from this server they go stale.
  FEntries.clear();
}

}  // namespace web
