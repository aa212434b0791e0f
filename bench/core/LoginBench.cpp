// SPDX-License-Identifier: MIT
// Login cost on tables of growing size, against the same login loading permissions by
// walking whole tables, and against one indexed look-up measured in the same run; the cost of
// a one-time code check against one password hash.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "bench/BenchDir.h"
#include "core/uDirectory.h"
#include "core/uPasswordHash.h"
#include "core/tests/WalkingManager.h"
#include "core/uSecControl.h"
#include "core/uSecretBox.h"
#include "core/uTotp.h"
#include "core/uTotpFactor.h"
#include "platform/components/TextUtils.h"
#include "platform/data/DB.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"

namespace {

namespace fs = std::filesystem;
using namespace sec;
using sectest::TWalkingManager;

// Generates users, groups and permissions in SQLite or PostgreSQL and times logins and look-ups on
// them; permission checks and hash verifies are timed without a database. A login or look-up run
// asks Database for a connection string, opens a THost on it and drives the host's manager or one
// of its tables in the timed loop. Both back ends fill their rows by the same formulas, so a given
// user has the same permissions and groups in each. The databases made by Database are shared by
// later runs in the process. PostgreSQL runs must pass PostgresAvailable before they ask for one.
constexpr int kPermsPerUser = 10;
constexpr int kGroupsPerUser = 3;
// Ten direct permissions and three groups of five give each user 25 distinct names at the sizes
// used here.
constexpr int kPermsPerGroup = 5;


// Exposes the permission list for the look-up benchmark.
class TFilledManager : public TvixSecurityManager {
 public:
  using TvixSecurityManager::TvixSecurityManager;
  // Clearing first makes a second call replace the list instead of adding to it.
  void Fill(int n) {
    ClearPermissions();
    for (int i = 0; i < n; ++i) AddPermission("Permission" + std::to_string(i));
  }
};

// The host's indexes serve look-ups by name, ignoring case where the bindings do.
std::string SqliteDatabaseWith(int users, int groups, const std::string& hash,
                               const std::string& tag) {
  db::RegisterSqliteDriver();
  // A real disk, where a commit that waits for it costs what it costs (KS_BENCH_DIR; /tmp may
  // be memory). Removed at the end: the largest tables take about 300 MB.
  const fs::path& dir = bench::Dir("seccore_bench");
  fs::path file =
      dir / ("sec_" + tag + std::to_string(users) + "_" + std::to_string(groups) + ".db");
  fs::remove(file);
  std::string cs = "sqlite:" + file.string() + "?mode=rwc";
  db::TConnection c(nullptr);
  c.SetConnectionString(cs);
  const char* ddl[] = {
      "CREATE TABLE Users (LoginName TEXT, FullName TEXT, Password TEXT, AccessCount INTEGER, "
      "CreatedDate DATE, CreatedTime TIME, Enabled BOOLEAN, LastAccess DATE, LastAccTime TIME)",
      "CREATE TABLE UserAccess (Permission TEXT, UserName TEXT)",
      "CREATE TABLE Groups (GroupName TEXT, Description TEXT)",
      "CREATE TABLE GroupAccess (Permission TEXT, GroupName TEXT)",
      "CREATE TABLE GroupMembers (GroupName TEXT, UserName TEXT)",
      "CREATE INDEX ixUsers ON Users (LoginName COLLATE NOCASE)",
      "CREATE INDEX ixUserAccess ON UserAccess (UserName COLLATE NOCASE)",
      "CREATE INDEX ixGroups ON Groups (GroupName COLLATE NOCASE)",
      "CREATE INDEX ixGroupAccess ON GroupAccess (GroupName)",
      "CREATE INDEX ixGroupMembers ON GroupMembers (UserName COLLATE NOCASE, GroupName COLLATE NOCASE)",
  };
  for (const char* s : ddl) c.ExecSQL(s);
  db::TTransaction tx(c);
  const std::string seq = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) ";
  c.ExecSQL(seq + "INSERT INTO Users SELECT 'user' || i, 'User ' || i, ?, 0, NULL, NULL, 1, NULL, NULL FROM n",
            {int64_t{users}, hash});
  c.ExecSQL(seq + "INSERT INTO UserAccess SELECT 'perm' || ((i / 10 + i % 10 * 7) % 200), 'user' || (i / 10) FROM n",
            {int64_t{users} * kPermsPerUser});
  c.ExecSQL(seq + "INSERT INTO Groups SELECT 'group' || i, 'Group ' || i FROM n", {int64_t{groups}});
  c.ExecSQL(seq + "INSERT INTO GroupAccess SELECT 'gperm' || (i % 300), 'group' || (i / 5) FROM n",
            {int64_t{groups} * kPermsPerGroup});
  c.ExecSQL(seq + "INSERT INTO GroupMembers SELECT 'group' || ((i / 3 * 7 + i % 3 * 13) % ?), "
                  "'user' || (i / 3) FROM n",
            {int64_t{users} * kGroupsPerUser, int64_t{groups}});
  tx.Commit();
  return cs;
}

std::string SqliteDatabase(int users, int groups, const std::string& hash) {
  return SqliteDatabaseWith(users, groups, hash, "");
}

// The same rows in a database of the PostgreSQL server KS_PG_URI names; dropped at exit.
std::string PostgresDatabase(int users, int groups, const std::string& hash) {
  db::RegisterPostgresDriver();
  struct TDropAtExit {
    std::string admin;
    std::vector<std::string> names;
    // Runs when the process ends its statics. The catch is needed because an exception leaving a
    // destructor would terminate the program.
    ~TDropAtExit() {
      try {
        db::TConnection c(nullptr);
        c.SetConnectionString(admin);
        for (auto& n : names) c.ExecSQL("DROP DATABASE IF EXISTS " + n + " WITH (FORCE)");
      } catch (const std::exception&) {
      }
    }
  };
  // A null KS_PG_URI must not get here, since a std::string cannot be made from a null pointer;
  // Login and IndexedLocate check PostgresAvailable first.
  static TDropAtExit made{std::getenv("KS_PG_URI"), {}};
  const std::string name = "seccore_bench_" + std::to_string(getpid()) + "_" +
                           std::to_string(users) + "_" + std::to_string(groups);
  db::TConnection admin(nullptr);
  admin.SetConnectionString(made.admin);
  admin.ExecSQL("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  // PostgreSQL refuses to create or drop a database inside a transaction block, so these
  // statements run on their own, over the connection to the admin database.
  admin.ExecSQL("CREATE DATABASE " + name);
  // Noted before the tables are filled, so a database whose filling fails is still dropped at
  // exit.
  made.names.push_back(name);
  // Replaces what follows the last slash: a URI ending in /postgres then ends in
  // /seccore_bench_42_1000_100 for process 42. The URI must therefore name a database, and
  // parameters after that name are not carried over.
  std::string cs = made.admin.substr(0, made.admin.rfind('/') + 1) + name;
  db::TConnection c(nullptr);
  c.SetConnectionString(cs);
  const char* ddl[] = {
      "CREATE TABLE Users (id SERIAL PRIMARY KEY, LoginName TEXT, FullName TEXT, Password TEXT, "
      "AccessCount INTEGER, CreatedDate DATE, CreatedTime TIME, Enabled BOOLEAN, LastAccess DATE, "
      "LastAccTime TIME)",
      "CREATE TABLE UserAccess (id SERIAL PRIMARY KEY, Permission TEXT, UserName TEXT)",
      "CREATE TABLE Groups (id SERIAL PRIMARY KEY, GroupName TEXT, Description TEXT)",
      "CREATE TABLE GroupAccess (id SERIAL PRIMARY KEY, Permission TEXT, GroupName TEXT)",
      "CREATE TABLE GroupMembers (id SERIAL PRIMARY KEY, GroupName TEXT, UserName TEXT)",
  };
  for (const char* s : ddl) c.ExecSQL(s);
  // generate_series includes its upper end, hence the - 1. Parameters go by number here, so $1
  // stays the row count although this text is joined on last.
  const std::string seq = " FROM generate_series(0, $1::int - 1) AS i";
  c.ExecSQL("INSERT INTO Users (LoginName, FullName, Password, AccessCount, Enabled) "
            "SELECT 'user' || i, 'User ' || i, $2::text, 0, TRUE" + seq,
            {int64_t{users}, hash});
  c.ExecSQL("INSERT INTO UserAccess (Permission, UserName) "
            "SELECT 'perm' || ((i / 10 + i % 10 * 7) % 200), 'user' || (i / 10)" + seq,
            {int64_t{users} * kPermsPerUser});
  c.ExecSQL("INSERT INTO Groups (GroupName, Description) SELECT 'group' || i, 'Group ' || i" + seq,
            {int64_t{groups}});
  c.ExecSQL("INSERT INTO GroupAccess (Permission, GroupName) "
            "SELECT 'gperm' || (i % 300), 'group' || (i / 5)" + seq,
            {int64_t{groups} * kPermsPerGroup});
  c.ExecSQL("INSERT INTO GroupMembers (GroupName, UserName) "
            "SELECT 'group' || ((i / 3 * 7 + i % 3 * 13) % $2::int), 'user' || (i / 3)" + seq,
            {int64_t{users} * kGroupsPerUser, int64_t{groups}});
  // Built after the rows, which is cheaper than keeping the indexes up to date during the inserts.
  // An expression index is used only for a query with the same expression, collation included.
  // ANALYZE gives the planner statistics for the new rows.
  const char* indexes[] = {
      "CREATE INDEX ON Users (lower(LoginName COLLATE \"C\"))",
      "CREATE INDEX ON UserAccess (lower(UserName COLLATE \"C\"))",
      "CREATE INDEX ON Groups (lower(GroupName COLLATE \"C\"))",
      "CREATE INDEX ON GroupAccess (GroupName)",
      "CREATE INDEX ON GroupMembers (lower(UserName COLLATE \"C\"), lower(GroupName COLLATE \"C\"))",
      "ANALYZE",
  };
  for (const char* s : indexes) c.ExecSQL(s);
  return cs;
}

bool PostgresAvailable() {
  const char* uri = std::getenv("KS_PG_URI");
  return uri && *uri;
}

// One database per backend and table size, built once per process.
std::string Database(int users, int groups, bool postgres) {
  static std::map<std::tuple<int, int, bool>, std::string> made;
  auto key = std::tuple{users, groups, postgres};
  // The benchmark library may call one benchmark function several times while it settles the
  // iteration count; those calls find the database here and neither hash nor fill again.
  if (auto it = made.find(key); it != made.end()) return it->second;
  // One hash serves all the users, so each of them logs in with "pw". THost sets the same low cost
  // on the user binding.
  const std::string hash = HashPassword("pw", THashCost{MinHashMemoryKiB(), 1});
  // The right side of an assignment is evaluated first, so a build that throws leaves no empty
  // string behind under this key.
  return made[key] = postgres ? PostgresDatabase(users, groups, hash)
                              : SqliteDatabase(users, groups, hash);
}

// A host form with the demo's tables, opened as the demo opens them before a login.
struct THost {
  THost(const std::string& cs, bool walking) : form(nullptr) {
    conn = new db::TConnection(&form);
    conn->SetConnectionString(cs);
    manager = walking ? new TWalkingManager(&form) : new TvixSecurityManager(&form);
    // Adds each table to tables in call order: 0 Users, 1 UserAccess, 2 Groups, 3 GroupAccess, 4
    // GroupMembers. The loop below and IndexedLocate depend on that order.
    auto source = [&](const char* table) {
      auto* t = new db::TTable(&form);
      t->SetConnection(conn);
      t->SetTableName(table);
      auto* ds = new db::TDataSource(&form);
      ds->SetDataSet(t);
      tables.push_back(t);
      return ds;
    };
    TvixUserBindary& u = *manager->GetUserBindary();
    u.SetDataSource(source("Users"));
    u.SetUserNameField("LoginName");
    u.SetHashMemoryKiB(static_cast<int64_t>(MinHashMemoryKiB()));
    u.SetHashIterations(1);
    u.GetUserPermissions()->SetDataSource(source("UserAccess"));
    TvixGroupBindary& g = *manager->GetGroupBindary();
    g.SetDataSource(source("Groups"));
    g.GetGroupPermissions()->SetDataSource(source("GroupAccess"));
    g.GetGroupPermissions()->SetGroupNameField("GroupName");
    g.GetGroupMembershipBindary()->SetDataSource(source("GroupMembers"));
    // Starts at 1, so Users at index 0 is not opened here.
    for (size_t i = 1; i < tables.size(); ++i) tables[i]->Open();
  }
  // The connection, manager, tables and sources were all created with form as owner, and THost
  // deletes none of them itself.
  ~THost() { form.DestroyComponents(); }
  cmp::TComponent form;
  db::TConnection* conn;
  TvixSecurityManager* manager;
  std::vector<db::TTable*> tables;
};

void Login(benchmark::State& state, bool walking, bool postgres) {
  // Returning here also keeps an unset URI away from PostgresDatabase.
  if (postgres && !PostgresAvailable()) {
    state.SkipWithError("KS_PG_URI is not set");
    return;
  }
  const int users = static_cast<int>(state.range(0)), groups = static_cast<int>(state.range(1));
  THost host(Database(users, groups, postgres), walking);
  std::vector<std::string> names;
  // 7919 shares no factor with 1000 or 100000, so names repeat only after all users have had a
  // turn: with 1000 users the list starts USER0, USER919, USER838. The rows hold lower-case names,
  // so each login has to match ignoring case.
  for (int i = 0; i < 1024; ++i) names.push_back("USER" + std::to_string((i * 7919) % users));
  for (int k = 0; k < (walking ? 0 : 8); ++k) host.manager->Login(names[k], "pw");  // prepares statements
  size_t i = 0;
  // Read after the untimed logins, so their round trips stay out of the average.
  const uint64_t trips = db::PostgresRoundTrips();
  // A refused login is reported as an error, so a wrong binding or hash cannot pass for a fast
  // result.
  for (auto _ : state)
    if (!host.manager->Login(names[i++ % names.size()], "pw")) state.SkipWithError("login refused");
  // Taken from the last login; comparing it between the two managers shows whether both loaded the
  // same amount.
  state.counters["permissions"] = host.manager->GetCurrentPermissions().Count();
  if (postgres)
    state.counters["round_trips"] =
        static_cast<double>(db::PostgresRoundTrips() - trips) / static_cast<double>(state.iterations());
}

void BM_Login(benchmark::State& state) { Login(state, false, false); }
void BM_LoginByWalkingTables(benchmark::State& state) { Login(state, true, false); }
void BM_LoginPostgres(benchmark::State& state) { Login(state, false, true); }
void BM_LoginByWalkingTablesPostgres(benchmark::State& state) { Login(state, true, true); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int users : {1000, 100000})
    for (int groups : {100, 10000}) b->Args({users, groups});
  b->ArgNames({"users", "groups"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Login)->Apply(Sizes);
// The fixed count stops the library from repeating these slow walks until its minimum time is
// reached.
BENCHMARK(BM_LoginByWalkingTables)->Apply(Sizes)->Iterations(3);
// On PostgreSQL a walk reads every page from the server: only the small tables.
BENCHMARK(BM_LoginPostgres)->Args({1000, 100})->Args({100000, 10000})->ArgNames({"users", "groups"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoginByWalkingTablesPostgres)->Args({1000, 100})->ArgNames({"users", "groups"})
    ->Unit(benchmark::kMicrosecond)->Iterations(3);

// A refused login costs the same whether the name exists (with a hash or a legacy value) or
// not. Arg: 0 unknown name, 1 existing name with a hash, 2 existing name with a legacy value;
// the hashes and the binding at the default cost, as in production.
void BM_RefusedLogin(benchmark::State& state) {
  // Static, so the database is filled and user2 changed once for all three arguments and any
  // repeated calls.
  static const std::string cs = [] {
    const std::string c = SqliteDatabaseWith(1000, 100, HashPassword("pw", THashCost{}), "refused");
    db::TConnection conn(nullptr);
    conn.SetConnectionString(c);
    conn.ExecSQL("UPDATE Users SET Password = 'legacy' WHERE LoginName = 'user2'");
    return c;
  }();
  THost host(cs, false);
  TvixUserBindary& u = *host.manager->GetUserBindary();
  // THost has set the lowest cost; both values are put back to the defaults, the cost the rows
  // were hashed with, so that the cases compare at one cost.
  u.SetHashMemoryKiB(static_cast<int64_t>(THashCost{}.MemoryKiB));
  u.SetHashIterations(static_cast<int64_t>(THashCost{}.Iterations));
  const char* names[] = {"nobody", "user1", "user2"};
  const std::string name = names[state.range(0)];
  for (auto _ : state)
    if (host.manager->Login(name, "wrong")) state.SkipWithError("login accepted");
  state.SetLabel(state.range(0) == 0 ? "unknown name" : state.range(0) == 1 ? "hashed row" : "legacy row");
}
BENCHMARK(BM_RefusedLogin)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A directory login (StartTLS, service bind, search, groups, bind as the person; a new
// connection each time) beside a local one, both with hashes at the default cost. Arg: 0 local
// login, 1 directory login, 2 local refusal, 3 directory refusal. Needs tools/with-slapd.
void BM_DirectoryLogin(benchmark::State& state) {
  auto env = [](const char* n) -> std::string {
    const char* v = std::getenv(n);
    return v ? v : "";
  };
  if (env("KS_LDAP_URI").empty()) {
    state.SkipWithError("no directory (run under tools/with-slapd)");
    return;
  }
  static const std::string cs =
      SqliteDatabaseWith(1000, 100, HashPassword("pw", THashCost{}), "directory");
  THost host(cs, false);
  TvixUserBindary& u = *host.manager->GetUserBindary();
  u.SetHashMemoryKiB(static_cast<int64_t>(THashCost{}.MemoryKiB));
  u.SetHashIterations(static_cast<int64_t>(THashCost{}.Iterations));
  host.tables[0]->Open();  // a first directory login appends the person's row
  TvixDirectorySettings s;
  s.Uris = {env("KS_LDAP_URI")};
  s.CaFile = env("KS_LDAP_CA");
  s.SearchBase = env("KS_LDAP_BASE");
  s.BindDn = env("KS_LDAP_BIND_DN");
  s.BindPassword = ReadSecretFile(env("KS_LDAP_BIND_PASSWORD_FILE"));
  s.GroupBase = env("KS_LDAP_GROUP_BASE");
  host.manager->SetDirectory(std::make_shared<TvixDirectory>(s));
  const int kind = static_cast<int>(state.range(0));
  const bool directory = kind % 2 == 1, right = kind < 2;
  const std::string name = directory ? "alice" : "USER1";
  const std::string password = right ? (directory ? "alice-pw" : "pw") : "wrong";
  host.manager->Login(name, password);
  for (auto _ : state)
    if (host.manager->Login(name, password) != right) state.SkipWithError("unexpected outcome");
  state.SetLabel(std::string(directory ? "directory" : "local") + (right ? " login" : " refusal"));
}
BENCHMARK(BM_DirectoryLogin)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Baseline: one indexed, case-insensitive look-up of a user-permission row.
void IndexedLocate(benchmark::State& state, bool postgres) {
  if (postgres && !PostgresAvailable()) {
    state.SkipWithError("KS_PG_URI is not set");
    return;
  }
  THost host(Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), postgres),
             false);
  // Index 1 is UserAccess, the second table THost creates, where each user has ten rows.
  db::TDataSet& ua = *host.tables[1];
  int i = 0;
  for (auto _ : state) {
    std::string name = "USER" + std::to_string((i++ * 7919) % state.range(0));
    benchmark::DoNotOptimize(ua.Locate("UserName", db::TVariant(name), db::loCaseInsensitive));
  }
}
void BM_IndexedLocate(benchmark::State& state) { IndexedLocate(state, false); }
void BM_IndexedLocatePostgres(benchmark::State& state) { IndexedLocate(state, true); }
BENCHMARK(BM_IndexedLocate)->Apply(Sizes);
BENCHMARK(BM_IndexedLocatePostgres)->Args({1000, 100})->Args({100000, 10000})
    ->ArgNames({"users", "groups"});

void BM_HasPermission(benchmark::State& state) {
  TFilledManager m(nullptr);
  const int n = static_cast<int>(state.range(0));
  m.Fill(n);
  // Half of them held, in another letter case; made before the timing.
  std::vector<std::string> asked;
  // With n = 20, numbers 0 to 19 are held and 20 to 39 are not, so hits and misses come in
  // alternating runs of 20.
  for (int i = 0; i < 2 * n; ++i) asked.push_back("PERMISSION" + std::to_string(i));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(m.HasPermission(asked[i++ % asked.size()]));
}
BENCHMARK(BM_HasPermission)->Arg(20)->Arg(2000);

// One verify at the default cost (OWASP's minimum), and at the cost the login runs use.
void BM_VerifyHash(benchmark::State& state) {
  THashCost cost = state.range(0) ? THashCost{} : THashCost{MinHashMemoryKiB(), 1};
  // Hashed outside the timed loop. The verify is given no cost, so it has to take it from the hash
  // string itself.
  const std::string hash = HashPassword("correct horse", cost);
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPasswordHash(hash, "correct horse"));
  state.SetLabel(state.range(0) ? "default cost" : "lowest cost");
}
BENCHMARK(BM_VerifyHash)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A one-time code checked at the login's second step, against BM_VerifyHash/1 of the same run.
// Arg 0: the seed opened and the code matched (no database); 1: a wrong code at the second
// step on SQLite (the row read, the seed opened, no match); 2: a right code at the second step
// (the row read, the step taken, the login completed).
void BM_CodeCheck(benchmark::State& state) {
  static const std::string cs = [] {
    const std::string c =
        SqliteDatabaseWith(1000, 100, HashPassword("pw", THashCost{MinHashMemoryKiB(), 1}), "totp");
    db::TConnection conn(nullptr);
    conn.SetConnectionString(c);
    TvixTotpFactor::CreateTables(conn);
    return c;
  }();
  auto box = TvixSecretBox::FromHexKey(std::string(64, '5'));
  if (state.range(0) == 0) {
    const std::string seed = NewTotpSecret();
    const std::string sealed = box->Seal(seed, "user1");
    const std::string code = TotpCode(seed, 1800000000);
    for (auto _ : state) {
      std::optional<std::string> open = box->Open(sealed, "user1");
      benchmark::DoNotOptimize(TotpMatch(*open, code, 1800000000));
    }
    state.SetLabel("seed opened, code matched");
    return;
  }
  THost host(cs, false);
  auto* totp = new TvixTotpFactor(&host.form);
  totp->SetSecurityManager(host.manager);
  totp->SetConnectionString(cs);
  totp->SetSecretBox(box);
  int64_t now = 1800000000;
  totp->SetClock([&] { return now; });
  totp->Reset("user1");
  if (!host.manager->Login("user1", "pw")) return state.SkipWithError("login refused");
  const std::string seed = *Base32Decode(totp->BeginEnrolment().SecretText);
  if (totp->CompleteEnrolment(TotpCode(seed, now)).empty()) return state.SkipWithError("not enrolled");
  if (state.range(0) == 1) {
    host.manager->Login("user1", "pw");
    const std::string wrong = TotpCode(seed, now) == "000000" ? "111111" : "000000";
    for (auto _ : state)
      if (totp->CheckLoginCode(wrong) != TvixTotpFactor::crWrong) state.SkipWithError("accepted");
    state.SetLabel("wrong code at the second step");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    host.manager->Login("user1", "pw");
    now += 30;
    const std::string code = TotpCode(seed, now);
    state.ResumeTiming();
    if (totp->CheckLoginCode(code) != TvixTotpFactor::crAccepted) state.SkipWithError("refused");
  }
  state.SetLabel("right code, login completed");
}
BENCHMARK(BM_CodeCheck)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What one key-up of a password dialog's meter costs: every rule with the strength estimate,
// on a passphrase that passes them all (so no rule stops early).
void BM_PasswordPolicyCheck(benchmark::State& state) {
  sec::TvixPasswordPolicy policy;
  policy.SetActive(true);
  for (auto _ : state)
    benchmark::DoNotOptimize(policy.Check("violet Tuesday lantern 42", "alice", "Alice Smith"));
}
BENCHMARK(BM_PasswordPolicyCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
