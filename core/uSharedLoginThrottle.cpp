// SPDX-License-Identifier: MIT
#include "core/uSharedLoginThrottle.h"

#include <algorithm>

#include "platform/data/Connection.h"
#include "platform/data/Driver.h"

namespace sec {

namespace {

constexpr int64_t kPruneEveryMs = 60 * 1000;

// The statement with its "?N" placeholders in the database's own spelling.
std::string Sql(const db::TDriverConnection& c, std::string sql) {
  const char prefix = c.Dialect().ParamPrefix;
  if (prefix != '?')
    for (char& ch : sql)
      if (ch == '?') ch = prefix;
  return sql;
}

// Runs op on a pooled connection; a broken one is dropped as the data sets' writes do.
// Throttle writes do not count as writes to the security tables (those make every session
// reload its permissions).
template <class F>
auto Run(db::TConnectionPool& pool, F&& op) {
  db::TConnectionPool::THandle c = pool.Acquire();
  try {
    // A count lost in a power cut gives an attacker a few tries back, not an account.
    db::TLastingCommits quick(*c, false);
    return op(*c);
  } catch (const db::EConnectionLost&) {
    c.NoteFailure();
    pool.Clear();
    throw;
  } catch (const cmp::EDatabaseError&) {
    c.NoteFailure();
    throw;
  }
}

}  // namespace

TvixSharedLoginThrottle::TvixSharedLoginThrottle(std::string ConnectionString)
    : FConnectionString(std::move(ConnectionString)) {}

std::shared_ptr<db::TConnectionPool> TvixSharedLoginThrottle::Pool() {
  return db::TConnectionPool::ForConnectionString(FConnectionString);
}

void TvixSharedLoginThrottle::CreateTable(db::TConnection& Connection) {
  // The same text on both databases; times are milliseconds of the system clock.
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS LoginFailures (ThrottleKey TEXT NOT NULL PRIMARY KEY, "
      "Failures INTEGER NOT NULL, LastAt BIGINT NOT NULL, WaitUntil BIGINT NOT NULL)");
  Connection.ExecSQL("CREATE INDEX IF NOT EXISTS LoginFailuresLastAt ON LoginFailures (LastAt)");
}

int64_t TvixSharedLoginThrottle::WaitEnd(const std::vector<std::string>& keys) {
  if (keys.empty()) return 0;
  std::string sql = "SELECT WaitUntil FROM LoginFailures WHERE ThrottleKey IN (";
  std::vector<db::TVariant> params;
  for (size_t i = 0; i < keys.size(); ++i) {
    sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    params.emplace_back(keys[i]);
  }
  sql += ")";
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, keys.size() + 1);
    c.Query(Sql(c, sql), params, {db::ftInteger}, out);
    int64_t until = 0;
    for (size_t i = 0; i < out.Rows.Count; ++i) {
      const db::TCell& cell = out.Rows.Row(i)[0];
      if (cell.Kind == db::TCell::kInt) until = std::max(until, cell.I);
    }
    return until;
  });
}

// The end of the wait, in SQL, that the count n (an SQL expression) earns at ?2: the same
// delays as DelayAfter, written out up to where they stop growing.
std::string TvixSharedLoginThrottle::WaitSql(const std::string& n, int free,
                                             const TvixLoginThrottleSettings& settings) {
  free = std::max(free, 0);
  std::string sql = "CASE WHEN " + n + " <= " + std::to_string(free) + " THEN 0";
  for (int f = free + 1;; ++f) {
    const int64_t delay = DelayAfter(f, free, settings);
    if (delay == DelayAfter(f + 1, free, settings) || f - free >= 64)
      return sql + " ELSE CAST(?2 AS BIGINT) + " + std::to_string(delay) + " END";
    sql += " WHEN " + n + " = " + std::to_string(f) + " THEN CAST(?2 AS BIGINT) + " +
           std::to_string(delay);
  }
}

bool TvixSharedLoginThrottle::Take(const std::string& key, int free,
                                   const TvixLoginThrottleSettings& settings, int64_t nowMs) {
  Prune(nowMs);
  // The count after this try: it starts again when the last was long ago.
  const std::string count =
      "(CASE WHEN LoginFailures.LastAt < ?3 THEN 1 ELSE LoginFailures.Failures + 1 END)";
  // A key that waits is left as it is, and then no row comes back.
  const std::string sql =
      "INSERT INTO LoginFailures (ThrottleKey, Failures, LastAt, WaitUntil) VALUES (?1, 1, ?2, " +
      WaitSql("1", free, settings) + ") ON CONFLICT (ThrottleKey) DO UPDATE SET Failures = " +
      count + ", LastAt = ?2, WaitUntil = " + WaitSql(count, free, settings) +
      " WHERE LoginFailures.WaitUntil <= ?2 RETURNING Failures";
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, 2);
    c.Query(Sql(c, sql), {key, nowMs, nowMs - kForgetAfterMs}, {db::ftInteger}, out);
    return out.Rows.Count == 1;
  });
}

void TvixSharedLoginThrottle::Refund(const std::string& key) {
  Run(*Pool(), [&](db::TDriverConnection& c) {
    return c.Execute(Sql(c, "UPDATE LoginFailures SET Failures = Failures - 1 WHERE "
                            "ThrottleKey = ?1 AND Failures > 0"),
                     {key});
  });
}

void TvixSharedLoginThrottle::Forget(const std::string& key) {
  Run(*Pool(), [&](db::TDriverConnection& c) {
    return c.Execute(Sql(c, "DELETE FROM LoginFailures WHERE ThrottleKey = ?1"), {key});
  });
}

void TvixSharedLoginThrottle::Prune(int64_t nowMs) {
  int64_t last = FPrunedAt.load();
  if (nowMs - last < kPruneEveryMs || !FPrunedAt.compare_exchange_strong(last, nowMs)) return;
  Run(*Pool(), [&](db::TDriverConnection& c) {
    return c.Execute(
        Sql(c, "DELETE FROM LoginFailures WHERE LastAt < ?1 AND WaitUntil < ?2"),
        {nowMs - kForgetAfterMs, nowMs});
  });
}

void TvixSharedLoginThrottle::Clear() {
  Run(*Pool(), [&](db::TDriverConnection& c) {
    return c.Execute("DELETE FROM LoginFailures", {});
  });
}

}  // namespace sec
