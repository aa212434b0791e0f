// SPDX-License-Identifier: MIT
#include "TestDb.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>

#ifdef KS_HAVE_POSTGRES
#include "platform/data/postgres/PostgresDriver.h"
#endif
#include "platform/data/sqlite/SqliteDriver.h"

namespace dbtest {

namespace {
// Makes a throwaway database for a test and removes it again. The constructor picks a folder or
// schema whose name joins process id, counter and random number, so that parallel runs stay apart,
// and stores the resulting address in FUri; an empty FUri means the backend is unavailable. Exec
// runs on FConn, while NewConnection gives callers further components on the same address.
std::string Unique() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
}
}  // namespace

std::string BackendName(const testing::TestParamInfo<TBackend>& info) {
  return info.param == TBackend::Sqlite ? "Sqlite" : "Postgres";
}

TTestDb::TTestDb(TBackend backend) : FBackend(backend), FOwner(std::make_unique<cmp::TComponent>(nullptr)) {
  db::RegisterSqliteDriver();
#ifdef KS_HAVE_POSTGRES
  db::RegisterPostgresDriver();
#endif
  if (backend == TBackend::Sqlite) {
    auto dir = std::filesystem::temp_directory_path() / ("ksdata_" + Unique());
    std::filesystem::create_directories(dir);
    FDir = dir.string();
    // Only the folder exists so far; mode=rwc lets SQLite create the file.
    FUri = "sqlite:" + (dir / "test.db").string() + "?mode=rwc";
  } else {
#ifndef KS_HAVE_POSTGRES
    return;
#endif
    const char* env = std::getenv("KS_PG_URI");
    if (!env || !*env) return;
    FAdminUri = env;
    FSchema = "ks_" + Unique();
    auto* admin = new db::TConnection(FOwner.get());
    admin->SetConnectionString(FAdminUri);
    admin->ExecSQL("CREATE SCHEMA " + FSchema);
    // Unqualified table names land in the new schema through search_path. The equals sign is
    // written %3D because it sits inside a parameter's value.
    FUri = FAdminUri + (FAdminUri.find('?') == std::string::npos ? "?" : "&") +
           "options=-csearch_path%3D" + FSchema;
  }
  FConn = NewConnection(FOwner.get());
}

TTestDb::~TTestDb() {
  // Closes this object's own connections before their folder or schema goes.
  FOwner.reset();
  if (!FDir.empty()) {
    std::error_code ec;
    // The error_code form reports a failure without throwing, since an exception leaving a
    // destructor ends the program.
    std::filesystem::remove_all(FDir, ec);
  }
  if (!FSchema.empty()) {
    cmp::TComponent owner(nullptr);
    auto* admin = new db::TConnection(&owner);
    admin->SetConnectionString(FAdminUri);
    try {
      admin->ExecSQL("DROP SCHEMA " + FSchema + " CASCADE");
    } catch (const cmp::EDatabaseError&) {
    }
  }
}

void TTestDb::Exec(const std::string& sql, const std::vector<db::TVariant>& params) {
  std::string s = sql;
  const std::string id = FBackend == TBackend::Sqlite ? "INTEGER PRIMARY KEY" : "SERIAL PRIMARY KEY";
  for (size_t p; (p = s.find("%ID%")) != std::string::npos;) s.replace(p, 4, id);
  if (FBackend == TBackend::Postgres) {  // '?' placeholders become $1, $2, ...
    std::string out;
    int n = 0;
    bool quoted = false;
    for (char c : s) {
      // A doubled quote flips the flag twice and so changes nothing. For example, (?, '?', ?)
      // becomes ($1, '?', $2).
      if (c == '\'') quoted = !quoted;
      if (c == '?' && !quoted)
        out += "$" + std::to_string(++n);
      else
        out += c;
    }
    s = out;
  }
  FConn->ExecSQL(s, params);
}

db::TConnection* TTestDb::NewConnection(cmp::TComponent* owner) {
  auto* c = new db::TConnection(owner);
  c->SetConnectionString(FUri);
  return c;
}

}  // namespace dbtest
