// SPDX-License-Identifier: MIT
#pragma once
// A fresh, empty database for one test: an SQLite file in a temporary folder, or a schema of
// its own on the PostgreSQL server named by KS_PG_URI.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/data/DB.h"

namespace dbtest {

enum class TBackend { Sqlite, Postgres };

std::string BackendName(const testing::TestParamInfo<TBackend>& info);

class TTestDb {
 public:
  // Skips the test (GTEST_SKIP in the caller) when the backend is not available: check
  // Available() right after constructing.
  explicit TTestDb(TBackend backend);
  ~TTestDb();

  bool Available() const { return !FUri.empty(); }
  TBackend Backend() const { return FBackend; }
  const std::string& Uri() const { return FUri; }
  // Runs DDL or DML; "%ID%" becomes an auto-numbered integer primary key of the backend.
  void Exec(const std::string& sql, const std::vector<db::TVariant>& params = {});
  // A connection component on this database, owned by the caller's owner.
  db::TConnection* NewConnection(cmp::TComponent* owner);

 private:
  TBackend FBackend;
  std::string FUri;
  std::string FDir;     // SQLite: the temporary folder
  std::string FSchema;  // PostgreSQL: the test's schema
  std::string FAdminUri;
  std::unique_ptr<cmp::TComponent> FOwner;
  db::TConnection* FConn = nullptr;
};

}  // namespace dbtest
