// SPDX-License-Identifier: MIT
#include "core/uSharedLoginThrottle.h"

#include <algorithm>

#include "platform/data/Connection.h"
#include "platform/data/Driver.h"
#include "platform/components/TextUtils.h"

namespace sec {

namespace {

constexpr int64_t kPruneEveryMs = 60 * 1000;

// Throttle writes do not count as writes to the security tables (those make every session
// reload its permissions), and a count lost in a power cut gives an attacker a few tries
// back, not an account.
template <class F>
auto Run(db::TConnectionPool& pool, F&& op) {
  return pool.Apart(std::forward<F>(op), false);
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
      "Failures INTEGER NOT NULL, LastAt BIGINT NOT NULL, WaitUntil BIGINT NOT NULL, InFlight "
      "INTEGER NOT NULL DEFAULT 0, InFlightAt BIGINT NOT NULL DEFAULT 0)");
  Connection.ExecSQL("CREATE INDEX IF NOT EXISTS LoginFailuresLastAt ON LoginFailures (LastAt)");
  // Tries being checked: counted since this version; a table made before gets the columns.
  auto missing = [&] {
    std::vector<std::string> names{"InFlight", "InFlightAt"};
    db::TConnectionPool::THandle c = Connection.Pool()->Acquire();
    for (const db::TColumnDesc& col : c->DescribeTable(kTable).Columns)
      std::erase_if(names, [&](const std::string& m) { return cmp::SameText(m, col.Name); });
    return names;
  };
  for (const std::string& m : missing()) {
    try {
      Connection.ExecSQL("ALTER TABLE LoginFailures ADD COLUMN " + m +
                         (m == "InFlight" ? " INTEGER" : " BIGINT") + " NOT NULL DEFAULT 0");
    } catch (const cmp::EDatabaseError&) {
      // Another server starting at the same moment may have added it first.
      const auto still = missing();
      if (std::find(still.begin(), still.end(), m) != still.end()) throw;
    }
  }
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
  const std::string inFlight =
      "(CASE WHEN LoginFailures.InFlightAt < ?4 THEN 1 ELSE LoginFailures.InFlight + 1 END)";
  // A key that waits is left as it is, and then no row comes back.
  const std::string sql =
      "INSERT INTO LoginFailures (ThrottleKey, Failures, LastAt, WaitUntil, InFlight, InFlightAt) "
      "VALUES (?1, 1, ?2, " +
      WaitSql("1", free, settings) + ", 1, ?2) ON CONFLICT (ThrottleKey) DO UPDATE SET Failures = " +
      count + ", LastAt = ?2, WaitUntil = " + WaitSql(count, free, settings) +
      ", InFlight = " + inFlight +
      ", InFlightAt = ?2 WHERE LoginFailures.WaitUntil <= ?2 RETURNING Failures";
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, 2);
    c.Query(Sql(c, sql), {key, nowMs, nowMs - kForgetAfterMs, nowMs - kInFlightForMs},
            {db::ftInteger}, out);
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

void TvixSharedLoginThrottle::EndTry(const std::string& key) {
  Run(*Pool(), [&](db::TDriverConnection& c) {
    return c.Execute(Sql(c, "UPDATE LoginFailures SET InFlight = InFlight - 1 WHERE "
                            "ThrottleKey = ?1 AND InFlight > 0"),
                     {key});
  });
}

TvixLoginThrottleBase::TWaitState TvixSharedLoginThrottle::WaitState(
    const std::vector<std::string>& keys, int64_t nowMs) {
  if (keys.empty()) return kFree;
  // One statement, so a wait and the tries that set it are seen at one moment.
  std::string sql = "SELECT InFlight, InFlightAt FROM LoginFailures WHERE WaitUntil > ?1 AND "
                    "ThrottleKey IN (";
  std::vector<db::TVariant> params{nowMs};
  for (size_t i = 0; i < keys.size(); ++i) {
    sql += (i ? ", ?" : "?") + std::to_string(i + 2);
    params.emplace_back(keys[i]);
  }
  sql += ")";
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(2, keys.size() + 1);
    c.Query(Sql(c, sql), params, {db::ftInteger, db::ftInteger}, out);
    TWaitState state = kFree;
    for (size_t i = 0; i < out.Rows.Count; ++i) {
      const db::TCell* row = out.Rows.Row(i);
      if (row[0].I <= 0 || row[1].I < nowMs - kInFlightForMs) return kSettled;
      state = kPending;
    }
    return state;
  });
}

bool TvixSharedLoginThrottle::Forget(const std::string& key) {
  // Tries still being checked stay known, so others keep waiting for them; the count goes.
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    const int64_t changed = c.Execute(
        Sql(c, "UPDATE LoginFailures SET Failures = 0, WaitUntil = 0 WHERE ThrottleKey = ?1 "
               "AND (Failures > 0 OR WaitUntil > 0)"),
        {key});
    c.Execute(Sql(c, "DELETE FROM LoginFailures WHERE ThrottleKey = ?1 AND InFlight <= 0"), {key});
    return changed > 0;
  });
}

std::optional<TvixLoginThrottleBase::TState> TvixSharedLoginThrottle::State(
    const std::string& key) {
  return Run(*Pool(), [&](db::TDriverConnection& c) -> std::optional<TState> {
    db::TRowBuilder out(2, 2);
    c.Query(Sql(c, "SELECT Failures, WaitUntil FROM LoginFailures WHERE ThrottleKey = ?1 AND "
                   "Failures > 0"),
            {key}, {db::ftInteger, db::ftInteger}, out);
    if (out.Rows.Count != 1) return std::nullopt;
    return TState{key, static_cast<int>(out.Rows.Row(0)[0].I), out.Rows.Row(0)[1].I};
  });
}

std::vector<TvixLoginThrottleBase::TState> TvixSharedLoginThrottle::AddressStates(int64_t nowMs,
                                                                                  size_t limit) {
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(3, limit + 1);
    c.Query(Sql(c, "SELECT ThrottleKey, Failures, WaitUntil FROM LoginFailures WHERE "
                   "ThrottleKey LIKE 'a:%' AND Failures > 0 AND (WaitUntil > ?1 OR LastAt >= ?2) "
                   "ORDER BY WaitUntil DESC, ThrottleKey LIMIT " +
                       std::to_string(limit)),
            {nowMs, nowMs - kForgetAfterMs}, {db::ftString, db::ftInteger, db::ftInteger}, out);
    std::vector<TState> states;
    for (size_t i = 0; i < out.Rows.Count; ++i) {
      const auto& row = out.Rows.Row(i);
      states.push_back({std::string(out.Rows.TextOf(row[0])), static_cast<int>(row[1].I),
                        row[2].I});
    }
    return states;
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
