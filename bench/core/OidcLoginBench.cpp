// SPDX-License-Identifier: MIT
// The single sign-on callback (the code exchanged at the provider's token endpoint, the ID
// token's signature and claims checked, the login through the manager) beside a password login
// with a hash at the default cost, on the same tables in the same run. The provider is the
// test one (tools/with-oidc); the codes are fetched from it while the clock is stopped.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "bench/BenchDir.h"
#include "core/uOidc.h"
#include "core/uOidcLinks.h"
#include "core/uPasswordHash.h"
#include "core/uSecControl.h"
#include "core/uDirectory.h"
#include "platform/data/DB.h"
#include "platform/data/sqlite/SqliteDriver.h"

namespace {

namespace fs = std::filesystem;
using namespace sec;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Database() {
  db::RegisterSqliteDriver();
  const fs::path file = bench::Dir("oidc_bench") / "oidc.db";
  fs::remove(file);
  const std::string cs = "sqlite:" + file.string() + "?mode=rwc";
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
      "INSERT INTO Groups VALUES ('staff', ''), ('admins', '')",
      "INSERT INTO GroupAccess VALUES ('Read', 'staff'), ('Config', 'admins')",
  };
  for (const char* s : ddl) c.ExecSQL(s);
  // The same user twice: a password of the default cost, and the provider's person.
  c.ExecSQL("INSERT INTO Users (LoginName, FullName, Password, AccessCount, Enabled) VALUES "
            "('local', 'Local User', ?1, 0, 1)",
            {HashPassword("pw", THashCost{})});
  c.ExecSQL("INSERT INTO GroupMembers VALUES ('staff', 'local'), ('admins', 'local')");
  TvixOidcLinks::CreateTable(c);
  return cs;
}

// A host form with the manager bound to the tables, at the default hash cost.
struct THost {
  explicit THost(const std::string& cs) : form(nullptr) {
    conn = new db::TConnection(&form);
    conn->SetConnectionString(cs);
    manager = new TvixSecurityManager(&form);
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
    u.SetFullNameField("FullName");
    u.SetHashMemoryKiB(static_cast<int64_t>(THashCost{}.MemoryKiB));
    u.SetHashIterations(static_cast<int64_t>(THashCost{}.Iterations));
    u.GetUserPermissions()->SetDataSource(source("UserAccess"));
    TvixGroupBindary& g = *manager->GetGroupBindary();
    g.SetDataSource(source("Groups"));
    g.GetGroupPermissions()->SetDataSource(source("GroupAccess"));
    g.GetGroupPermissions()->SetGroupNameField("GroupName");
    g.GetGroupMembershipBindary()->SetDataSource(source("GroupMembers"));
    for (db::TTable* t : tables) t->Open();
  }
  ~THost() { form.DestroyComponents(); }
  cmp::TComponent form;
  db::TConnection* conn;
  TvixSecurityManager* manager;
  std::vector<db::TTable*> tables;
};

size_t Collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// The browser's side at the provider: follows its redirects, signing in on its page when it
// asks, until it sends the browser back to RedirectUri; the callback's parameters. The handle
// keeps the provider's cookies, so later logins pass through its session.
std::map<std::string, std::string> Authorize(CURL* curl, std::string url,
                                             const std::string& redirectUri) {
  for (int hop = 0; hop < 12; ++hop) {
    if (url.starts_with(redirectUri)) return ParseQuery(url.substr(url.find('?') + 1));
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) break;
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (!location && body.find("id=\"username\"") != std::string::npos) {
      // The sign-in form posts to the interaction's login address.
      const size_t a = body.find("action=\"") + 8;
      char* effective = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
      const std::string base(effective, std::string_view(effective).find('/', 8));
      const std::string post = base + body.substr(a, body.find('"', a) - a);
      body.clear();
      curl_easy_setopt(curl, CURLOPT_URL, post.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "username=alice&password=alice-pw");
      if (curl_easy_perform(curl) != CURLE_OK) break;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    }
    if (!location) break;
    url = location;
  }
  return {};
}

// Arg 0: a password login (default cost); 1: the callback of a sign-on through the provider.
void BM_OidcCallback(benchmark::State& state) {
  if (Env("KS_OIDC_ISSUER").empty()) {
    state.SkipWithError("no provider (run under tools/with-oidc)");
    return;
  }
  static const std::string cs = Database();
  THost host(cs);
  TvixOidcSettings s;
  s.Issuer = Env("KS_OIDC_ISSUER");
  s.ClientId = Env("KS_OIDC_CLIENT_ID");
  s.ClientSecret = ReadSecretFile(Env("KS_OIDC_CLIENT_SECRET_FILE"));
  // The test client takes loopback callbacks on any port; nothing listens there.
  s.RedirectUri = "http://127.0.0.1:9/oidc/callback";
  s.Scopes = {"openid", "profile", "email", "groups"};
  auto provider = std::make_shared<TvixOidcProvider>(s);
  std::string why;
  if (!provider->Discover(&why)) {
    state.SkipWithError(("the provider is not there: " + why).c_str());
    return;
  }
  host.manager->SetOidc(provider);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(curl.get(), CURLOPT_COOKIEFILE, "");  // cookies kept in memory
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 5000L);
  const bool sso = state.range(0) == 1;
  auto once = [&](bool timed) {
    if (!sso) return host.manager->Login("local", "pw");
    if (timed) state.PauseTiming();
    TvixOidcStart start = provider->Begin();
    std::map<std::string, std::string> params = Authorize(curl.get(), start.Url, s.RedirectUri);
    if (timed) state.ResumeTiming();
    TvixOidcIdentity id = provider->Finish(start.Pending, params);
    return host.manager->LoginOidc(id);
  };
  if (!once(false)) {  // the first sign-on makes the row
    state.SkipWithError("the first login was refused");
    return;
  }
  for (auto _ : state)
    if (!once(true)) state.SkipWithError("login refused");
  state.SetLabel(sso ? "single sign-on callback" : "password login");
}
// The hashes and the provider run on other threads: wall-clock time is what a person waits.
BENCHMARK(BM_OidcCallback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
