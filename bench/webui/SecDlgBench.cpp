// SPDX-License-Identifier: MIT
// The security settings dialog on user tables of growing size: its first opening (the fill and
// the page the browser then loads) and clicks in the filled dialog: on a user and on a group,
// as the browser posts them (asynchronously), with the bytes of their answers, and a user
// clicked with a full submit, whose answer is the whole page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestHostPage.h"
#include "platform/web/SessionDriver.h"
#include "webui/TreePages.h"
#include "webui/uIWSecDlgForm.h"

namespace {

using namespace webuitest;

constexpr int kPermsPerUser = 3;
constexpr int kGroupsPerUser = 2;
constexpr int kGroups = 20;
constexpr int kPermsPerGroup = 5;
constexpr int kPermissionRows = 100;

// The rows of a database of that many users; Seq is the backend's "i from 0 to ?-1" source.
void Fill(db::TConnection& c, int users, const std::string& with, const std::string& from,
          const std::string& n2) {
  const int64_t u = users;
  c.ExecSQL(with + "INSERT INTO Users (LoginName, FullName, Password, AccessCount, Enabled) "
                   "SELECT 'user' || i, 'User ' || i, 'x', 0, TRUE" + from,
            {u});
  c.ExecSQL(with + "INSERT INTO UserAccess (Permission, UserName) "
                   "SELECT 'perm' || ((i / 3 * 7 + i % 3 * 31) % " + n2 + "), 'user' || (i / 3)" + from,
            {u * kPermsPerUser, int64_t{kPermissionRows}});
  c.ExecSQL(with + "INSERT INTO Groups (GroupName, Description) SELECT 'group' || i, ''" + from,
            {int64_t{kGroups}});
  c.ExecSQL(with + "INSERT INTO GroupAccess (Permission, GroupName) "
                   "SELECT 'perm' || (i * 3 % " + n2 + "), 'group' || (i / 5)" + from,
            {int64_t{kGroups} * kPermsPerGroup, int64_t{kPermissionRows}});
  c.ExecSQL(with + "INSERT INTO GroupMembers (GroupName, UserName) "
                   "SELECT 'group' || ((i / 2 * 7 + i % 2 * 3) % " + n2 + "), 'user' || (i / 2)" + from,
            {u * kGroupsPerUser, int64_t{kGroups}});
  c.ExecSQL(with + "INSERT INTO Permissions (Permission, FormName) SELECT 'perm' || i, 'IWForm2'" + from,
            {int64_t{kPermissionRows}});
}

// One database per backend and size, kept for the whole run; empty when the backend is not
// available (PostgreSQL without KS_PG_URI).
std::string DatabaseWith(const std::string& backend, int users) {
  static std::map<std::pair<std::string, int>, std::unique_ptr<sectest::TTestDatabase>> made;
  auto& d = made[{backend, users}];
  if (!d) {
    d = sectest::TTestDatabase::Create(backend);
    if (!d) return {};
    d->CreateSecurityTables();
    db::TConnection c(nullptr);
    c.SetConnectionString(d->ConnectionString());
    c.ExecSQL("BEGIN");
    if (d->IsPostgres())
      Fill(c, users, "", " FROM generate_series(0, $1::int - 1) AS i", "$2::int");
    else
      Fill(c, users, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) ",
           " FROM n", "?");
    // The name indexes of the demo's schema, which the dialog's pages and logins read by.
    const std::string ci = d->IsPostgres() ? "(lower(%s COLLATE \"C\"))" : "(%s COLLATE NOCASE)";
    auto on = [&](const char* column) {
      std::string s = ci;
      return s.replace(s.find("%s"), 2, column);
    };
    c.ExecSQL("CREATE UNIQUE INDEX UsersLoginName ON Users " + on("LoginName"));
    c.ExecSQL("CREATE INDEX UserAccessUserName ON UserAccess " + on("UserName"));
    c.ExecSQL("CREATE UNIQUE INDEX GroupsGroupName ON Groups " + on("GroupName"));
    c.ExecSQL("CREATE INDEX GroupAccessGroupName ON GroupAccess (GroupName)");
    secweb::CreateMembershipIndex(c);
    c.ExecSQL("COMMIT");
    if (d->IsPostgres()) c.ExecSQL("ANALYZE");
  }
  return d->ConnectionString();
}

// A session showing the host page over a database of that many users.
struct THost {
  explicit THost(int users, const std::string& backend = "sqlite") {
    THostPage::ConnectionString = DatabaseWith(backend, users);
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

// Execute, the fill at the first rendering and the page; closing is not timed. Returns the
// size of the last page, 0 when the dialog did not open.
size_t TimeOpenings(benchmark::State& state, THost& host) {
  size_t page = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    secweb::TIWSecDlgForm* f = host.Open();
    state.SetIterationTime(Seconds(start));
    if (!f) {
      state.SkipWithError("the dialog did not open");
      return 0;
    }
    page = host.Session->Page().size();
    host.Session->Submit("btClose");
  }
  return page;
}

void BM_OpenDialog(benchmark::State& state) {
  THost host(static_cast<int>(state.range(0)));
  if (size_t page = TimeOpenings(state, host))
    state.counters["page_bytes"] = static_cast<double>(page);
}

// The item names of two root items of a tree with those plain names.
std::vector<std::string> ItemNames(const web::TIWTreeView* tree, const std::string& a,
                                   const std::string& b) {
  std::vector<std::string> out;
  for (int i = 0; i < tree->Items().Count() && out.size() < 2; ++i) {
    web::TIWTreeViewItem* item = tree->Items().Items(i);
    const std::string name = secweb::TreeItemName(item);
    if (!item->GetParentItem() && (name == a || name == b)) out.push_back(item->GetName());
  }
  return out;
}

// Bytes of HTML an asynchronous answer carries.
size_t AnswerBytes(const web::TEventResult& r) {
  size_t n = 0;
  for (const auto& [id, html] : r.Updates) n += id.size() + html.size();
  for (const web::TItemUpdate& u : r.ItemUpdates)
    for (const web::TItemOp& op : u.Ops) n += op.Item.size() + op.Html.size();
  return n;
}

// Clicks in the filled dialog, the highlight moving between two items of Tree: asynchronous
// as the browser posts them (with the bytes of the answer), or full submits with the page the
// browser then loads.
void Click(benchmark::State& state, web::TIWTreeView* secweb::TIWSecDlgForm::*tree,
           const std::string& a, const std::string& b, bool async) {
  THost host(static_cast<int>(state.range(0)));
  secweb::TIWSecDlgForm* f = host.Open();
  if (!f) {
    state.SkipWithError("the dialog did not open");
    return;
  }
  const std::string control = (f->*tree)->HTMLName();
  const std::vector<std::string> names = ItemNames(f->*tree, a, b);
  if (names.size() != 2) {
    state.SkipWithError("the items to click are missing");
    return;
  }
  int n = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::string> params = {"item=" + names[n++ % 2]};
    auto start = std::chrono::steady_clock::now();
    web::TEventResult r = async ? host.Session->Async(control, "item", {}, params)
                                : host.Session->Submit(control, "item", {}, params);
    state.SetIterationTime(Seconds(start));
    if (r.Status != web::TEventResult::Done || r.Reload) {
      state.SkipWithError("the click was refused");
      return;
    }
    bytes = async ? AnswerBytes(r) : host.Session->Page().size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

std::string UserName(int i) { return "user" + std::to_string(i); }

void BM_ClickUser(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  Click(state, &secweb::TIWSecDlgForm::tvUsers, UserName(users / 2), UserName(users / 2 + 1), true);
}

// A group of the membership tree, the largest: every user is a member of two groups.
void BM_ClickGroup(benchmark::State& state) {
  Click(state, &secweb::TIWSecDlgForm::tvGroupMembers, "group7", "group8", true);
}

// The first click after the dialog opened: the diff learns what the page shows, the tree its
// items by name.
void BM_FirstClickUser(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  THost host(users);
  size_t bytes = 0;
  for (auto _ : state) {
    secweb::TIWSecDlgForm* f = host.Open();
    if (!f) {
      state.SkipWithError("the dialog did not open");
      return;
    }
    const std::vector<std::string> names = ItemNames(f->tvUsers, UserName(users / 2), UserName(users / 2 + 1));
    auto start = std::chrono::steady_clock::now();
    web::TEventResult r = host.Session->Async("tvUsers", "item", {}, {"item=" + names.at(0)});
    state.SetIterationTime(Seconds(start));
    if (r.Status != web::TEventResult::Done || r.Reload) {
      state.SkipWithError("the click was refused");
      return;
    }
    bytes = AnswerBytes(r);
    host.Session->Submit("btClose");
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_ClickUserFullSubmit(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  Click(state, &secweb::TIWSecDlgForm::tvUsers, UserName(users / 2), UserName(users / 2 + 1), false);
}

// Whether the tree shows one top item, the only one there is.
bool OnlyMatch(const web::TIWTreeView* tree) {
  int roots = 0;
  for (int i = 0; i < tree->Items().Count(); ++i) roots += !tree->Items().Items(i)->GetParentItem();
  return roots == 1 && tree->Items().Items(0)->GetSetSize() <= 1;
}

// Finding one user by typing his name in the users' search box, a key at a time as the browser
// posts them: the time of each answer, the keys typed until he is the only match, and the
// bytes of the last answer.
void SearchUser(benchmark::State& state, const std::string& backend) {
  const int users = static_cast<int>(state.range(0));
  THost host(users, backend);
  secweb::TIWSecDlgForm* f = host.Open();
  if (!f) {
    state.SkipWithError("the dialog did not open");
    return;
  }
  // The part of the name that tells him from the others, as a person types it.
  const std::string wanted = std::to_string(users - 7);
  size_t keys = 0, bytes = 0;
  double slowest = 0;
  for (auto _ : state) {
    double total = 0;
    for (keys = 1; keys <= wanted.size(); ++keys) {
      auto start = std::chrono::steady_clock::now();
      web::TEventResult r = host.Session->Async("tvUsersSearch", "keyup",
                                                {{"tvUsersSearch", wanted.substr(0, keys)}});
      const double took = Seconds(start);
      total += took;
      slowest = std::max(slowest, took);
      if (r.Status != web::TEventResult::Done) {
        state.SkipWithError("the search was refused");
        return;
      }
      bytes = AnswerBytes(r);
      if (OnlyMatch(f->tvUsers)) break;
    }
    state.SetIterationTime(total / static_cast<double>(keys));
    host.Session->Async("tvUsersSearch", "keyup", {{"tvUsersSearch", ""}});
  }
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["slowest_ms"] = slowest * 1e3;
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_SearchUser(benchmark::State& state) { SearchUser(state, "sqlite"); }

// The same openings and searches on PostgreSQL, where every page of a walk is a round trip.
void BM_SearchUserPostgres(benchmark::State& state) {
  if (DatabaseWith("postgres", static_cast<int>(state.range(0))).empty()) {
    state.SkipWithError("PostgreSQL not available (KS_PG_URI unset)");
    return;
  }
  SearchUser(state, "postgres");
}

void BM_OpenDialogPostgres(benchmark::State& state) {
  if (DatabaseWith("postgres", static_cast<int>(state.range(0))).empty()) {
    state.SkipWithError("PostgreSQL not available (KS_PG_URI unset)");
    return;
  }
  THost host(static_cast<int>(state.range(0)), "postgres");
  if (size_t page = TimeOpenings(state, host))
    state.counters["page_bytes"] = static_cast<double>(page);
}

BENCHMARK(BM_OpenDialog)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SearchUser)->ArgName("users")->Arg(100)->Arg(100000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDialogPostgres)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SearchUserPostgres)->ArgName("users")->Arg(100)->Arg(100000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClickUser)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()
    ->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ClickGroup)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()
    ->Unit(benchmark::kMicrosecond)->MinTime(0.5);
// Each iteration opens the dialog again (untimed), so a fixed number of them.
BENCHMARK(BM_FirstClickUser)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()
    ->Unit(benchmark::kMicrosecond)->Iterations(15);
BENCHMARK(BM_ClickUserFullSubmit)->ArgName("users")->Arg(100)->Arg(1000)->Arg(10000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
