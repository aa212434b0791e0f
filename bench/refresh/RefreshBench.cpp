// SPDX-License-Identifier: MIT
// What keeping open sessions up to date with the permission tables costs: an asynchronous
// key-up over HTTP with the check before each request on and off (same run, same server), and
// a change picked up against a login's permission load. On SQLite, and on the PostgreSQL
// server KS_PG_URI names when set.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "bench/BenchDir.h"
#include "core/uFormPolicy.h"
#include "core/uPasswordHash.h"
#include "core/uSecControl.h"
#include "platform/data/DB.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/AppForm.h"
#include "platform/web/EventProtocol.h"
#include "platform/web/Post.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/tests/PageClient.h"

namespace {

namespace fs = std::filesystem;
using namespace sec;

// These sizes give 14,600 rows: each user brings 1 account, 10 permissions and 3 memberships, each
// group 1 row and 5 permissions. The loops in Database and the policy names in TRefreshForm are
// matched to user7, so change them together.
constexpr int kUsers = 1000;
constexpr int kGroups = 100;
const char* const kUser = "user7";  // 10 permissions of his own, 3 groups of 5 each

bool PostgresAvailable() {
  // An empty variable counts as unset, so the PostgreSQL runs are skipped instead of trying to
  // connect.
  const char* uri = std::getenv("KS_PG_URI");
  return uri && *uri;
}

// The demo's six tables with the host's indexes; built once per backend and process.
std::string Database(bool postgres) {
  static std::map<bool, std::string> made;
  if (auto it = made.find(postgres); it != made.end()) return it->second;
  // One hash serves all the users, so filling the table costs a single hashing. It is made at
  // minimum cost with the password that TSecurity::Login passes.
  const std::string hash = HashPassword("pw", THashCost{MinHashMemoryKiB(), 1});
  std::string cs;
  if (postgres) {
    db::RegisterPostgresDriver();
    // A function-local static, so its destructor drops the scratch database at process exit. FORCE
    // ends connections still open then, such as those of server sessions. Exceptions are swallowed
    // because one leaving a destructor would terminate the process.
    static struct TDrop {
      std::string admin, name;
      ~TDrop() {
        try {
          db::TConnection c(nullptr);
          c.SetConnectionString(admin);
          if (!name.empty()) c.ExecSQL("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
      }
    } drop{std::getenv("KS_PG_URI"), ""};
    // The process id keeps concurrent runs apart. The name is all lower case, so PostgreSQL's
    // folding of unquoted names leaves it equal to the one put in the connection string.
    drop.name = "refresh_bench_" + std::to_string(getpid());
    db::TConnection admin(nullptr);
    admin.SetConnectionString(drop.admin);
    admin.ExecSQL("CREATE DATABASE " + drop.name);
    // Swaps what follows the last slash for the new name: a URI ending in /postgres becomes one
    // ending in /refresh_bench_123. The URI must therefore end in a database path.
    cs = drop.admin.substr(0, drop.admin.rfind('/') + 1) + drop.name;
  } else {
    db::RegisterSqliteDriver();
    fs::path file = bench::Dir("refresh_bench") / "security.db";
    // A file left by an earlier run already has the tables, and CREATE TABLE would fail on it.
    fs::remove(file);
    cs = "sqlite:" + file.string() + "?mode=rwc";
  }
  db::TConnection c(nullptr);
  c.SetConnectionString(cs);
  const std::string key = postgres ? "id SERIAL PRIMARY KEY, " : "id INTEGER PRIMARY KEY, ";
  // Case-insensitive matching is spelled differently per backend, and an index serves a comparison
  // only if its expression or collation is the same. The %s stands for the column.
  const std::string ci = postgres ? "(lower(%s COLLATE \"C\"))" : "(%s COLLATE NOCASE)";
  // Works on a copy of the pattern, so it can be called repeatedly. On PostgreSQL, Users and
  // UserName give: CREATE INDEX ixUsers ON Users (lower(UserName COLLATE "C")).
  auto index = [&](const std::string& table, const std::string& column) {
    std::string on = ci;
    on.replace(on.find("%s"), 2, column);
    c.ExecSQL("CREATE INDEX ix" + table + " ON " + table + " " + on);
  };
  c.ExecSQL("CREATE TABLE Users (" + key +
            "UserName TEXT, FullName TEXT, Password TEXT, AccessCount INTEGER, CreatedDate DATE, "
            "CreatedTime TIME, Enabled BOOLEAN, LastAccess DATE, LastAccTime TIME)");
  c.ExecSQL("CREATE TABLE UserAccess (" + key + "Permission TEXT, UserName TEXT)");
  c.ExecSQL("CREATE TABLE Groups (" + key + "GroupName TEXT, Description TEXT)");
  c.ExecSQL("CREATE TABLE GroupAccess (" + key + "Permission TEXT, GroupName TEXT)");
  c.ExecSQL("CREATE TABLE GroupMembers (" + key + "GroupName TEXT, UserName TEXT)");
  // One transaction for all rows; otherwise each INSERT would be committed on its own. The indexes
  // follow after the commit, so they are built once over full tables rather than updated row by
  // row.
  db::TTransaction tx(c);
  // Numbered parameters: "$1" on PostgreSQL, "?1" on SQLite.
  const std::string p = postgres ? "$" : "?";
  for (int u = 0; u < kUsers; ++u) {
    const std::string name = "user" + std::to_string(u);
    c.ExecSQL("INSERT INTO Users (UserName, FullName, Password, AccessCount, Enabled) VALUES (" +
                  p + "1, " + p + "2, " + p + "3, 0, " + (postgres ? "TRUE" : "1") + ")",
              {name, "User " + std::to_string(u), hash});
    // The offsets run from 0 to 63, below 200, so a user's ten permissions are distinct. user7
    // gets perm7, perm14 and so on up to perm70.
    for (int i = 0; i < 10; ++i)
      c.ExecSQL("INSERT INTO UserAccess (Permission, UserName) VALUES (" + p + "1, " + p + "2)",
                {"perm" + std::to_string((u + i * 7) % 200), name});
    // Offsets 0, 13 and 26 keep the three groups distinct. For user7 the base is 49, giving
    // group49, group62 and group75.
    for (int i = 0; i < 3; ++i)
      c.ExecSQL("INSERT INTO GroupMembers (GroupName, UserName) VALUES (" + p + "1, " + p + "2)",
                {"group" + std::to_string((u * 7 + i * 13) % kGroups), name});
  }
  for (int g = 0; g < kGroups; ++g) {
    const std::string name = "group" + std::to_string(g);
    c.ExecSQL("INSERT INTO Groups (GroupName, Description) VALUES (" + p + "1, " + p + "2)",
              {name, "Group " + std::to_string(g)});
    // Numbers wrap at 300: group49 holds gperm245 to gperm249, group62 gperm10 to gperm14 (310 to
    // 314 wrapped), group75 gperm75 to gperm79.
    for (int i = 0; i < 5; ++i)
      c.ExecSQL("INSERT INTO GroupAccess (Permission, GroupName) VALUES (" + p + "1, " + p + "2)",
                {"gperm" + std::to_string((g * 5 + i) % 300), name});
  }
  tx.Commit();
  index("Users", "UserName");
  index("UserAccess", "UserName");
  index("Groups", "GroupName");
  index("GroupAccess", "GroupName");
  // Two columns, which the index helper can't express. UserName comes first so that a user's
  // memberships are found by the leading column.
  c.ExecSQL(postgres ? "CREATE INDEX ixGroupMembers ON GroupMembers (lower(UserName COLLATE \"C\"), "
                       "lower(GroupName COLLATE \"C\"))"
                     : "CREATE INDEX ixGroupMembers ON GroupMembers (UserName COLLATE NOCASE, "
                       "GroupName COLLATE NOCASE)");
  // Gives the planner statistics for the freshly loaded tables, so plans don't depend on when
  // autovacuum gets to them.
  if (postgres) c.ExecSQL("ANALYZE");
  // Recorded only once everything has succeeded, so a half-filled database is never handed out
  // from the map.
  return made[postgres] = cs;
}

// A host's security set-up on one form: the tables, the manager and a form policy over ten
// buttons, logged in as kUser. The permission table is not needed for a login.
struct TSecurity {
  // Every component made here gets the form as owner, so the struct deletes nothing and its
  // pointers are valid only as long as the form keeps its components.
  TSecurity(cmp::TComponent* form, const std::string& cs) {
    conn = new db::TConnection(form);
    conn->SetConnectionString(cs);
    manager = new TvixSecurityManager(form);
    auto source = [&](const char* table) {
      auto* t = new db::TTable(form);
      t->SetConnection(conn);
      t->SetTableName(table);
      auto* ds = new db::TDataSource(form);
      ds->SetDataSet(t);
      tables.push_back(t);
      return ds;
    };
    TvixUserBindary& u = *manager->GetUserBindary();
    u.SetDataSource(source("Users"));
    // Same memory and iteration count as the hash Database stores.
    u.SetHashMemoryKiB(static_cast<int64_t>(MinHashMemoryKiB()));
    u.SetHashIterations(1);
    u.GetUserPermissions()->SetDataSource(source("UserAccess"));
    TvixGroupBindary& g = *manager->GetGroupBindary();
    g.SetDataSource(source("Groups"));
    g.GetGroupPermissions()->SetDataSource(source("GroupAccess"));
    g.GetGroupPermissions()->SetGroupNameField("GroupName");
    g.GetGroupMembershipBindary()->SetDataSource(source("GroupMembers"));
    // Starts at 1 because tables[0] is Users, which is not opened here. This relies on the Users
    // source being created first.
    for (size_t i = 1; i < tables.size(); ++i) tables[i]->Open();
    policy = new TvixFormPolicy(form);
    policy->SetSecurityManager(manager);
  }
  bool Login() { return manager->Login(kUser, "pw"); }

  db::TConnection* conn;
  TvixSecurityManager* manager;
  TvixFormPolicy* policy;
  std::vector<db::TTable*> tables;
};

// What the next session's form is made with.
std::string gConnectionString;
// Read in TRefreshForm's constructor, so a session keeps the value it was created with. Atomic
// because the server creates forms off the benchmark's thread.
std::atomic<bool> gRefresh{false};

// The demo's shape: a key-up that enables a button, and the check before every request.
class TRefreshForm : public web::TIWAppForm {
  CMP_CLASS(TRefreshForm, web::TIWAppForm)
 public:
  explicit TRefreshForm(cmp::TComponent* owner) : TIWAppForm(owner), FSecurity(this, gConnectionString) {
    SetTitle("Refresh benchmark");
    edName = new web::TIWEdit(this);
    edName->SetName("edName");
    edName->SetBounds(10, 10, 200, 25);
    // Odd lengths enable the button and even ones disable it; BM_KeyUp alternates the two so that
    // each key-up changes its state.
    edName->SetOnAsyncKeyUp([this](cmp::TObject*, cmp::TStringList*) {
      btLogin->SetEnabled(edName->GetText().size() % 2 == 1);
    });
    btLogin = new web::TIWButton(this);
    btLogin->SetName("btLogin");
    btLogin->SetBounds(10, 40, 100, 25);
    btLogin->SetOnClick([](cmp::TObject*) {});
    for (int i = 0; i < 10; ++i) {
      auto* b = new web::TIWButton(this);
      b->SetName("bt" + std::to_string(i));
      b->SetBounds(10 + i * 60, 80, 50, 25);
      b->SetCaption("B" + std::to_string(i));
      b->SetOnClick([](cmp::TObject*) {});
      TvixPolicyItem* item = FSecurity.policy->GetPolicies()->Add();
      // Mixes permissions the user has and lacks. Odd i gives perm14, perm28, perm42, perm56 and
      // perm70, all held by user7; even i gives gperm0 to gperm8, which none of his three groups
      // grants.
      item->SetPolicyName(i % 2 ? "perm" + std::to_string(7 + i * 7) : "gperm" + std::to_string(i));
      item->SetPolicyAction(paHide);
      item->GetItems()->Add(b->GetName());
    }
    FSecurity.manager->SetRefreshPermissions(gRefresh);
    if (!FSecurity.Login()) throw std::runtime_error("the benchmark's login failed");
    // Installed whether refreshing is on or off, so the two settings differ only in what the
    // manager does inside the call.
    SetOnBeforeRequest([this](cmp::TObject*) { FSecurity.manager->RefreshIfChanged(); });
  }
  web::TIWEdit* edName;
  web::TIWButton* btLogin;

 private:
  TSecurity FSecurity;
};
CMP_REGISTER_CLASS(TRefreshForm, b) {}

// Starts the server on first use and shares it between all key-up runs. Port 0 lets the system
// pick a free one. The controller is declared before the server that refers to it, so it is
// destroyed after it.
uint16_t ServerPort() {
  static web::TIWServerControllerBase controller(nullptr);
  static std::unique_ptr<web::TIWServer> server;
  if (!server) {
    controller.SetPort(0);
    server = std::make_unique<web::TIWServer>(controller);
    server->SetMainFormClass(&TRefreshForm::StaticClass());
    server->Start();
  }
  return server->Port();
}

// Returns true once the run is marked as skipped; the caller must then return before touching the
// database.
bool Skip(benchmark::State& state, bool postgres) {
  if (postgres && !PostgresAvailable()) {
    state.SkipWithError("KS_PG_URI not set (run under tools/with-postgres)");
    return true;
  }
  return false;
}

// One asynchronous key-up round trip of a logged-in session, the check on or off.
void BM_KeyUp(benchmark::State& state) {
  const bool refresh = state.range(0) != 0, postgres = state.range(1) != 0;
  if (Skip(state, postgres)) return;
  // Both globals must be set before the client loads its page, since that request creates the form
  // that reads them.
  gConnectionString = Database(postgres);
  gRefresh = refresh;
  webtest::TPageClient client(ServerPort());
  if (client.Load().status != 200 || client.Token().empty()) return state.SkipWithError("no page");
  int n = 0;
  for (auto _ : state) {
    // Posts "a", "aa", "a" and so on.
    const std::string value = "edName=" + std::string(1 + n++ % 2, 'a');
    if (client.Async("edName", web::wire::kKindKeyUp, value).status != 200)
      return state.SkipWithError("key-up refused");
  }
}
// Real time, because the work happens on the server's threads and the benchmark thread's CPU time
// would miss it.
BENCHMARK(BM_KeyUp)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"refresh", "postgres"})
    ->MinTime(1.0)->UseRealTime();

// The check before a request when nothing was written: what every request pays.
void BM_RefreshUnchanged(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (Skip(state, postgres)) return;
  cmp::TComponent form(nullptr);
  TSecurity s(&form, Database(postgres));
  s.manager->SetRefreshPermissions(true);
  if (!s.Login()) return state.SkipWithError("login failed");
  s.manager->RefreshIfChanged();  // the login's own write
  for (auto _ : state) benchmark::DoNotOptimize(s.manager->RefreshIfChanged());
  // Frees the connection, tables, manager and policy through their owner; the pointers in s are
  // stale from here on.
  form.DestroyComponents();
}
BENCHMARK(BM_RefreshUnchanged)->Arg(0)->Arg(1)->ArgName("postgres")->UseRealTime();

// A login's permission load: the user's own rows and those of his groups.
void BM_PermissionLoad(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (Skip(state, postgres)) return;
  cmp::TComponent form(nullptr);
  TSecurity s(&form, Database(postgres));
  if (!s.Login()) return state.SkipWithError("login failed");
  // The login stays outside the loop, so password verification is not part of the figure.
  for (auto _ : state) s.manager->LoadPermissions();
  form.DestroyComponents();
}
BENCHMARK(BM_PermissionLoad)->Arg(0)->Arg(1)->ArgName("postgres")->UseRealTime();

// A grant written through this process, then the session's next check: the account's row,
// the permission load and the policies applied again. The write is not timed.
void BM_RefreshPickUp(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (Skip(state, postgres)) return;
  cmp::TComponent form(nullptr);
  TSecurity s(&form, Database(postgres));
  for (int i = 0; i < 10; ++i) {
    TvixPolicyItem* item = s.policy->GetPolicies()->Add();
    // Of perm0 to perm9 user7 holds only perm7. None is named "Extra", so the grant toggled below
    // forces a reload without changing which policies are met.
    item->SetPolicyName("perm" + std::to_string(i));
    item->SetPolicyAction(paHide);
  }
  s.manager->SetRefreshPermissions(true);
  if (!s.Login()) return state.SkipWithError("login failed");
  // Uses up the login's own write, so the first timed check sees only the grant.
  s.manager->RefreshIfChanged();
  TvixUserAccessBindary& access = *s.manager->GetUserBindary()->GetUserPermissions();
  bool granted = false;
  for (auto _ : state) {
    state.PauseTiming();
    // Alternating grant and revoke gives every iteration a real change while the table never grows
    // by more than one row.
    granted = !granted;
    if (granted) access.AddUserAccess(kUser, "Extra");
    else access.RemoveUserAccess(kUser, "Extra");
    state.ResumeTiming();
    // Any other result would mean the timed call did no reload, and the figure would be
    // meaningless.
    if (s.manager->RefreshIfChanged() != TvixSecurityManager::rrReloaded)
      return state.SkipWithError("the change was not picked up");
  }
  // After an odd number of iterations the grant is still there. The database is cached for the
  // whole process, so later benchmarks would load the extra row.
  if (granted) access.RemoveUserAccess(kUser, "Extra");
  form.DestroyComponents();
}
BENCHMARK(BM_RefreshPickUp)->Arg(0)->Arg(1)->ArgName("postgres")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
