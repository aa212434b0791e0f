// SPDX-License-Identifier: MIT
// Data sets against the driver's own C API on the same tables: Locate on an indexed text
// column (exact and ignoring case) against a reused prepared statement, and a walk First..Eof
// reading one column against stepping the same SELECT. Tables of 100,000 and 1,000,000 rows;
// the SQLite files go to a folder under KS_BENCH_DIR (default: the temporary folder), removed
// at the end.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchDir.h"
#include "platform/data/DB.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"

namespace {

// Each size gets a table of its own, and on SQLite a file of its own, so adding a size here also
// adds its build on the first run that needs it.
constexpr int kSizes[] = {100000, 1000000};

std::string TableName(int rows) { return "Users" + std::to_string(rows); }

// Look-up keys spread over the table, the same sequence for every benchmark.
struct TKeys {
  explicit TKeys(int rows) : Rows(rows) {}
  int NextId() {
    // A linear congruential step, wrapping modulo 2^64 through unsigned overflow. The low bits of
    // such a generator repeat quickly, so the shift drops 33 of them. The remainder lies in
    // 0..Rows-1 and the added 1 moves it to 1..Rows, exactly the Ids the tables hold: with 100000
    // rows a remainder of 99999 gives Id 100000. Rows must be above zero.
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((State >> 33) % Rows) + 1;
  }
  int Rows;
  // A fixed seed: every new TKeys starts the sequence over, so the layer and the direct call look
  // up the same keys in the same order.
  uint64_t State = 42;
};

// --- SQLite ----------------------------------------------------------------------------------

std::string SqlitePath(int rows) {
  return (bench::Dir("data_bench") / ("users_" + std::to_string(rows) + ".db")).string();
}

void Check(int rc, sqlite3* db) {
  // A step reports success as ROW or DONE rather than OK, so all three pass. The message is read
  // from the handle, which must still be open here.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void BuildSqlite(int rows) {
  std::string path = SqlitePath(rows);
  // A file under the final name counts as complete, because it gets that name only after the whole
  // build has succeeded. A change to the schema below therefore needs the old files deleted.
  if (std::filesystem::exists(path)) return;
  std::string tmp = path + ".tmp";
  // An interrupted build may have left this file behind, and CREATE TABLE would fail on the table
  // already in it.
  std::filesystem::remove(tmp);
  sqlite3* db = nullptr;
  Check(sqlite3_open(tmp.c_str(), &db), db);
  std::string t = TableName(rows);
  // The recursive query counts from 1 to rows, so row 250 is 'user250', 'Full Name 250' with an
  // AccessCount of 50. One transaction spares a commit per row. The two indexes serve the two
  // kinds of look-up: the plain one exact matches, the NOCASE one matches that ignore case.
  Check(sqlite3_exec(db,
                     ("PRAGMA journal_mode=WAL; BEGIN; CREATE TABLE " + t +
                      " (Id INTEGER PRIMARY KEY, UserName TEXT NOT NULL, FullName TEXT, AccessCount INTEGER);"
                      "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " +
                      std::to_string(rows) + ") INSERT INTO " + t +
                      " SELECT n, 'user' || n, 'Full Name ' || n, n % 100 FROM g;"
                      "CREATE UNIQUE INDEX " + t + "_name ON " + t + " (UserName);"
                      "CREATE INDEX " + t + "_name_nocase ON " + t + " (UserName COLLATE NOCASE);"
                      "COMMIT; ANALYZE;")
                         .c_str(),
                     nullptr, nullptr, nullptr),
        db);
  // Closing comes before the rename: the last connection to close folds the write-ahead log into
  // the main file. Renamed while open, the database could leave rows behind in a log that still
  // carries the temporary name.
  sqlite3_close(db);
  std::filesystem::rename(tmp, path);
}

// --- PostgreSQL ------------------------------------------------------------------------------

const char* PgUri() {
  const char* u = std::getenv("KS_PG_URI");
  // Unset and empty both come back as null, which Prepare takes as the sign to skip.
  return u && *u ? u : nullptr;
}

void PgExec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  auto st = PQresultStatus(r);
  // The text is copied first, since PQclear frees the memory it lives in.
  std::string err = PQresultErrorMessage(r);
  PQclear(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(err);
}

// Kept between runs on the same server, as the SQLite files are.
bool PgTableReady(PGconn* c, const std::string& t, int rows) {
  PGresult* r = PQexec(c, ("SELECT count(*) FROM " + t).c_str());
  // A missing table gives an error status, hence false and a rebuild, and the && keeps the value
  // from being read in that case. Only the row count is compared, so a table with other columns or
  // indexes but the same count is kept.
  bool ready = PQresultStatus(r) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(r, 0, 0)) == rows;
  PQclear(r);
  return ready;
}

void BuildPostgres(int rows) {
  // Remembers the sizes already checked in this process, so repeated calls skip the connection and
  // the full count.
  static std::map<int, bool> built;
  if (built[rows]) return;
  PGconn* c = PQconnectdb(PgUri());
  std::string t = TableName(rows);
  if (PgTableReady(c, t, rows)) {
    PQfinish(c);
    built[rows] = true;
    return;
  }
  // Silences the notice that DROP TABLE IF EXISTS sends when there is no such table.
  PgExec(c, "SET client_min_messages = warning");
  PgExec(c, "DROP TABLE IF EXISTS " + t);
  PgExec(c, "CREATE TABLE " + t +
                " (Id integer PRIMARY KEY, UserName text NOT NULL, FullName text, AccessCount integer)");
  PgExec(c, "INSERT INTO " + t + " SELECT n, 'user' || n, 'Full Name ' || n, n % 100 FROM generate_series(1, " +
                std::to_string(rows) + ") n");
  PgExec(c, "CREATE UNIQUE INDEX ON " + t + " (UserName)");
  // An expression index is used only when the query has the same expression, so this one and the
  // condition in PgLocate must change together.
  PgExec(c, "CREATE INDEX ON " + t + " (lower(UserName COLLATE \"C\"))");
  // VACUUM cannot run inside a transaction block; each PgExec here is a statement of its own, so
  // it may follow the inserts directly.
  PgExec(c, "VACUUM ANALYZE " + t);
  PQfinish(c);
  // Reached only when every statement succeeded. After an exception the entry stays false and the
  // next call checks the table again.
  built[rows] = true;
}

// --- the layer -------------------------------------------------------------------------------

struct TLayer {
  explicit TLayer(const std::string& cs, int rows) : Owner(nullptr) {
    auto* conn = new db::TConnection(&Owner);
    conn->SetConnectionString(cs);
    Table = new db::TTable(&Owner);
    Table->SetConnection(conn);
    Table->SetTableName(TableName(rows));
    Table->Open();
  }
  cmp::TComponent Owner;
  db::TTable* Table;
};

// PgUri must not be null when pg is true, as a string cannot be made from null. Callers go through
// Prepare first, which rules that out.
std::string LayerCs(bool pg, int rows) { return pg ? std::string(PgUri()) : "sqlite:" + SqlitePath(rows); }

// Runs before the timed loop, so building a table is never measured. On false the benchmark is
// already marked as skipped and the caller must return at once.
bool Prepare(benchmark::State& state, bool pg, int rows) {
  if (pg && !PgUri()) {
    state.SkipWithError("KS_PG_URI is not set");
    return false;
  }
  pg ? BuildPostgres(rows) : BuildSqlite(rows);
  return true;
}

void LayerLocate(benchmark::State& state, bool pg, int rows, bool ci) {
  if (!Prepare(state, pg, rows)) return;
  TLayer l(LayerCs(pg, rows), rows);
  TKeys keys(rows);
  // The field is fetched once, outside the loop; after each Locate it reads from the row just
  // found.
  db::TField* name = l.Table->FieldByName("UserName");
  for (auto _ : state) {
    int id = keys.NextId();
    // Stored names are in lower case, so 'USER42' finds 'user42' only when case is ignored. The
    // direct benchmarks build their keys inside the loop too, which keeps that cost equal on both
    // sides.
    std::string key = (ci ? "USER" : "user") + std::to_string(id);
    if (!l.Table->Locate("UserName", key, ci ? db::TLocateOptions(db::loCaseInsensitive) : db::loNone))
      throw std::runtime_error("not found: " + key);
    benchmark::DoNotOptimize(name->AsString());
  }
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void LayerWalk(benchmark::State& state, bool pg, int rows) {
  if (!Prepare(state, pg, rows)) return;
  TLayer l(LayerCs(pg, rows), rows);
  db::TField* name = l.Table->FieldByName("UserName");
  size_t peak = 0;
  const uint64_t trips = db::PostgresRoundTrips();
  for (auto _ : state) {
    size_t base = HeapInUse();
    int n = 0;
    for (l.Table->First(); !l.Table->Eof(); l.Table->Next()) {
      benchmark::DoNotOptimize(name->AsString());
      // Samples the heap every 4096 rows, 24 times in a walk of 100000, to keep the measuring
      // cheap. The min guards the unsigned subtraction: if the heap has shrunk below base, the
      // growth comes out near zero rather than wrapping to a huge number.
      if ((++n & 4095) == 0) peak = std::max(peak, HeapInUse() - std::min(base, HeapInUse()));
    }
    if (n != rows) throw std::runtime_error("walk saw " + std::to_string(n) + " rows");
  }
  state.counters["heap_growth_KiB"] = static_cast<double>(peak) / 1024;
  // The counter was read before the loop, so the difference covers all the passes and the division
  // gives the trips for one walk.
  if (pg)
    state.counters["round_trips"] =
        static_cast<double>(db::PostgresRoundTrips() - trips) / static_cast<double>(state.iterations());
  // The library multiplies the value by the iterations and divides by the time: 10 walks of 100000
  // rows in 2 seconds show as 500000 rows/s.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// --- the C APIs directly ---------------------------------------------------------------------

void SqliteLocate(benchmark::State& state, int rows, bool ci) {
  if (!Prepare(state, false, rows)) return;
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's lock on the connection, which is allowed because only this thread uses
  // it.
  Check(sqlite3_open_v2(SqlitePath(rows).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db);
  std::string t = TableName(rows);
  // The collation in the condition decides which index can serve it: with NOCASE the second one,
  // without it the unique one.
  std::string sql = "SELECT Id, UserName, FullName, AccessCount FROM " + t + " WHERE UserName = ?1" +
                    (ci ? " COLLATE NOCASE" : "") + " ORDER BY Id LIMIT 1";
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
  TKeys keys(rows);
  for (auto _ : state) {
    std::string key = (ci ? "USER" : "user") + std::to_string(keys.NextId());
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so key must stay alive and
    // unchanged until the statement is reset at the end of the pass.
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_ROW) throw std::runtime_error("not found: " + key);
    // Columns count from 0, unlike parameters, so 1 is UserName. The copy into a string is made
    // before the reset, which invalidates the text.
    benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    // A statement that has been stepped refuses new bindings until it is reset.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void SqliteWalk(benchmark::State& state, int rows) {
  if (!Prepare(state, false, rows)) return;
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(SqlitePath(rows).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db);
  std::string sql = "SELECT Id, UserName, FullName, AccessCount FROM " + TableName(rows) + " ORDER BY Id";
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
      ++n;
    }
    // Rewinds the statement so that the next pass starts again at the first row without preparing
    // it anew.
    sqlite3_reset(st);
    if (n != rows) throw std::runtime_error("walk saw too few rows");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void PgLocate(benchmark::State& state, int rows, bool ci) {
  if (!Prepare(state, true, rows)) return;
  PGconn* c = PQconnectdb(PgUri());
  std::string t = TableName(rows);
  std::string sql = "SELECT Id, UserName, FullName, AccessCount FROM " + t + " WHERE " +
                    (ci ? "lower(UserName COLLATE \"C\") = lower($1 COLLATE \"C\")" : "UserName = $1") + " ORDER BY Id LIMIT 1";
  // Prepared once under the name "s", so the loop pays for execution only. The null leaves the
  // parameter's type for the server to infer.
  PQclear(PQprepare(c, "s", sql.c_str(), 1, nullptr));
  TKeys keys(rows);
  for (auto _ : state) {
    std::string key = (ci ? "USER" : "user") + std::to_string(keys.NextId());
    const char* v = key.c_str();
    PGresult* r = PQexecPrepared(c, "s", 1, &v, nullptr, nullptr, 0);
    if (PQntuples(r) != 1) throw std::runtime_error("not found: " + key);
    benchmark::DoNotOptimize(std::string(PQgetvalue(r, 0, 1)));
    PQclear(r);
  }
  PQfinish(c);
}

void PgWalk(benchmark::State& state, int rows) {
  if (!Prepare(state, true, rows)) return;
  PGconn* c = PQconnectdb(PgUri());
  std::string sql = "SELECT Id, UserName, FullName, AccessCount FROM " + TableName(rows) + " ORDER BY Id";
  for (auto _ : state) {
    PQsendQuery(c, sql.c_str());
    // Has to come right after the send and before the first PQgetResult; without it libpq would
    // gather the whole result in memory before handing over a row.
    PQsetSingleRowMode(c);
    int n = 0;
    // Reads until null, which the connection needs before it accepts another query. The rows are
    // followed by an empty closing result, cleared but not counted; an error result is not counted
    // either, so a broken walk fails the check on n.
    while (PGresult* r = PQgetResult(c)) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        benchmark::DoNotOptimize(std::string(PQgetvalue(r, 0, 1)));
        ++n;
      }
      PQclear(r);
    }
    if (n != rows) throw std::runtime_error("walk saw too few rows");
  }
  PQfinish(c);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  // Both drivers are registered before any benchmark opens a connection through the layer.
  db::RegisterSqliteDriver();
  db::RegisterPostgresDriver();
  for (bool pg : {false, true}) {
    const std::string drv = pg ? "Postgres" : "Sqlite";
    for (int rows : kSizes) {
      const std::string sz = "/" + std::to_string(rows);
      for (bool ci : {false, true}) {
        const std::string kind = ci ? "LocateCaseInsensitive" : "LocateExact";
        // The lambdas capture by value because they run from RunSpecifiedBenchmarks, when these
        // loop variables are gone. A full name reads like "Sqlite/LocateExact/Layer/100000", which
        // lets a filter pick a driver, a kind, a side or a size; tables are built only for the
        // benchmarks that run.
        benchmark::RegisterBenchmark((drv + "/" + kind + "/Layer" + sz).c_str(),
                                     [=](benchmark::State& s) { LayerLocate(s, pg, rows, ci); });
        benchmark::RegisterBenchmark((drv + "/" + kind + "/Direct" + sz).c_str(), [=](benchmark::State& s) {
          pg ? PgLocate(s, rows, ci) : SqliteLocate(s, rows, ci);
        });
      }
      benchmark::RegisterBenchmark((drv + "/Walk/Layer" + sz).c_str(),
                                   [=](benchmark::State& s) { LayerWalk(s, pg, rows); })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((drv + "/Walk/Direct" + sz).c_str(), [=](benchmark::State& s) {
        pg ? PgWalk(s, rows) : SqliteWalk(s, rows);
      })->Unit(benchmark::kMillisecond);
    }
  }
  // Takes the library's own flags, such as the filter, out of the arguments, so it must come
  // before the run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
