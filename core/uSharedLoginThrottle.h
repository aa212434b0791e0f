// SPDX-License-Identifier: MIT
#pragma once
// TvixSharedLoginThrottle: the login throttle's counts in a table of a database that several
// servers share (SQLite or PostgreSQL), so N servers together give an account or an address
// the free tries of one. Taking a try is one statement that looks at the wait, adds to the
// count and sets the next wait as they stand in the database, so tries taken by several
// servers at once are counted one after the other.
//
//   TvixSharedLoginThrottle::CreateTable(conn);  // once, when the database is set up
//   settings.Throttle = std::make_shared<TvixSharedLoginThrottle>(conn.GetConnectionString());
#include <atomic>
#include <memory>
#include <string>

#include "core/uLoginThrottle.h"

namespace db {
class TConnection;
class TConnectionPool;
}  // namespace db

namespace sec {

class TvixSharedLoginThrottle : public TvixLoginThrottleBase {
 public:
  // Counts in the table LoginFailures of that database; it must exist (CreateTable).
  explicit TvixSharedLoginThrottle(std::string ConnectionString);

  // Creates the table and its index unless they exist, and adds the columns a table made by an
  // older version lacks. Raises EDatabaseError on failure.
  static void CreateTable(db::TConnection& Connection);
  static constexpr const char* kTable = "LoginFailures";

  // Database errors raise cmp::EDatabaseError from every call.
  void Clear() override;
  std::vector<TState> AddressStates(int64_t nowMs, size_t limit) override;

 protected:
  int64_t WaitEnd(const std::vector<std::string>& keys) override;
  bool Take(const std::string& key, int free, const TvixLoginThrottleSettings& settings,
            int64_t nowMs) override;
  void Refund(const std::string& key) override;
  void EndTry(const std::string& key) override;
  TWaitState WaitState(const std::vector<std::string>& keys, int64_t nowMs) override;
  bool Forget(const std::string& key) override;
  std::optional<TState> State(const std::string& key) override;

 private:
  std::shared_ptr<db::TConnectionPool> Pool();
  static std::string WaitSql(const std::string& n, int free,
                             const TvixLoginThrottleSettings& settings);
  // Drops counts nobody needs any more, at most once a minute per process.
  void Prune(int64_t nowMs);

  std::string FConnectionString;
  std::atomic<int64_t> FPrunedAt{0};
};

}  // namespace sec
