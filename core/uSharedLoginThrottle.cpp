#include "core/uSharedLoginThrottle.h"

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

void TvixSharedLoginThrottle::Count(const std::string& key, int free,
                                    const TvixLoginThrottleSettings& settings, int64_t nowMs) {
  Prune(nowMs);
  const int64_t staleBefore = nowMs - kForgetAfterMs;
  Run(*Pool(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, 2);
    c.Query(Sql(c,
                "INSERT INTO LoginFailures (ThrottleKey, Failures, LastAt, WaitUntil) "
                "VALUES (?1, 1, ?2, 0) ON CONFLICT (ThrottleKey) DO UPDATE SET "
                "Failures = CASE WHEN LoginFailures.LastAt < ?3 THEN 1 "
                "ELSE LoginFailures.Failures + 1 END, LastAt = ?2 RETURNING Failures"),
            {key, nowMs, staleBefore}, {db::ftInteger}, out);
    if (out.Rows.Count != 1) throw cmp::EDatabaseError("The login failure was not counted");
    const int failures = static_cast<int>(out.Rows.Row(0)[0].I);
    const int64_t delay = DelayAfter(failures, free, settings);
    if (delay <= 0) return;
    // Another server's later failure may have set a longer wait meanwhile; it stays.
    c.Execute(Sql(c, "UPDATE LoginFailures SET WaitUntil = ?1 WHERE ThrottleKey = ?2 AND "
                     "WaitUntil < ?1"),
              {nowMs + delay, key});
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
