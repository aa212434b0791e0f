// The security settings dialog on user tables of growing size: its first opening (the fill and
// the page the browser then loads) and a click on a user in the filled dialog.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "TestHostPage.h"
#include "platform/web/SessionDriver.h"
#include "webui/uIWSecDlgForm.h"

namespace {

using namespace webuitest;

constexpr int kPermsPerUser = 3;
constexpr int kGroupsPerUser = 2;
constexpr int kGroups = 20;
constexpr int kPermsPerGroup = 5;
constexpr int kPermissionRows = 100;

// One SQLite database per size, kept for the whole run.
const std::string& DatabaseWith(int users) {
  static std::map<int, std::unique_ptr<sectest::TTestDatabase>> made;
  auto& d = made[users];
  if (!d) {
    d = sectest::TTestDatabase::Create("sqlite");
    d->CreateSecurityTables();
    db::TConnection c(nullptr);
    c.SetConnectionString(d->ConnectionString());
    c.ExecSQL("BEGIN");
    const std::string seq =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) ";
    c.ExecSQL(seq + "INSERT INTO Users (LoginName, FullName, Password, AccessCount, Enabled) "
                    "SELECT 'user' || i, 'User ' || i, 'x', 0, 1 FROM n",
              {int64_t{users}});
    c.ExecSQL(seq + "INSERT INTO UserAccess (Permission, UserName) "
                    "SELECT 'perm' || ((i / 3 * 7 + i % 3 * 31) % ?), 'user' || (i / 3) FROM n",
              {int64_t{users} * kPermsPerUser, int64_t{kPermissionRows}});
    c.ExecSQL(seq + "INSERT INTO Groups (GroupName, Description) SELECT 'group' || i, '' FROM n",
              {int64_t{kGroups}});
    c.ExecSQL(seq + "INSERT INTO GroupAccess (Permission, GroupName) "
                    "SELECT 'perm' || (i * 3 % ?), 'group' || (i / 5) FROM n",
              {int64_t{kGroups} * kPermsPerGroup, int64_t{kPermissionRows}});
    c.ExecSQL(seq + "INSERT INTO GroupMembers (GroupName, UserName) "
                    "SELECT 'group' || ((i / 2 * 7 + i % 2 * 3) % ?), 'user' || (i / 2) FROM n",
              {int64_t{users} * kGroupsPerUser, int64_t{kGroups}});
    c.ExecSQL(seq + "INSERT INTO Permissions (Permission, FormName) "
                    "SELECT 'perm' || i, 'IWForm2' FROM n",
              {int64_t{kPermissionRows}});
    c.ExecSQL("COMMIT");
  }
  return d->ConnectionString();
}

// A session showing the host page over a database of that many users.
struct THost {
  explicit THost(int users) {
    THostPage::ConnectionString = DatabaseWith(users);
    Session = std::make_unique<web::TSessionDriver>("00112233445566778899aabbccddeeff");
    Page = new THostPage(nullptr);
    Page->Show();
  }
  secweb::TIWSecDlgForm* Open() {
    Session->Submit("btPermissions");
    return dynamic_cast<secweb::TIWSecDlgForm*>(Session->ActiveForm());
  }
  std::unique_ptr<web::TSessionDriver> Session;
  THostPage* Page = nullptr;  // the session's
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Execute, the fill at the first rendering and the page; closing is not timed.
void BM_OpenDialog(benchmark::State& state) {
  THost host(static_cast<int>(state.range(0)));
  size_t page = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    secweb::TIWSecDlgForm* f = host.Open();
    state.SetIterationTime(Seconds(start));
    if (!f) {
      state.SkipWithError("the dialog did not open");
      return;
    }
    page = host.Session->Page().size();
    host.Session->Submit("btClose");
  }
  state.counters["page_bytes"] = static_cast<double>(page);
}

// A click on a user of the filled dialog, the highlight moving between two users; the page the
// browser then loads included.
void BM_ClickUser(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  THost host(users);
  secweb::TIWSecDlgForm* f = host.Open();
  if (!f) {
    state.SkipWithError("the dialog did not open");
    return;
  }
  std::string names[2];
  for (int i = 0, found = 0; i < f->tvUsers->Items().Count() && found < 2; ++i) {
    web::TIWTreeViewItem* item = f->tvUsers->Items().Items(i);
    const std::string name = secweb::TreeItemName(item);
    if (!item->GetParentItem() && (name == "user" + std::to_string(users / 2) ||
                                   name == "user" + std::to_string(users / 2 + 1)))
      names[found++] = item->GetName();
  }
  int n = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    web::TEventResult r =
        host.Session->Submit("tvUsers", "item", {}, {"item=" + names[n++ % 2]});
    state.SetIterationTime(Seconds(start));
    if (r.Status != web::TEventResult::Done) {
      state.SkipWithError("the click was refused");
      return;
    }
  }
}

BENCHMARK(BM_OpenDialog)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ClickUser)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
