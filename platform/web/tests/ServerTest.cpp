// SPDX-License-Identifier: MIT
// The protocol against a started server on 127.0.0.1, through a real HTTP client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "HttpClient.h"
#include "PageClient.h"
#include "TestForms.h"
#include "platform/components/Blocking.h"
#include "platform/components/Identity.h"
#include "platform/components/Resources.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/Application.h"
#include "platform/web/HttpServer.h"
#include "platform/web/InternalFiles.h"
#include "platform/web/PageRequests.h"
#include "platform/web/Post.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"
#include "platform/web/SessionTable.h"
#include "platform/web/UrlCoding.h"

using namespace web;
using namespace webtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("ksweb-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "www" / "img");
    std::ofstream(root / "www" / "img" / "logo.png") << "PNGDATA";
    std::ofstream(root / "www" / "style.css") << "p{}";
    std::ofstream(root / "secret.txt") << "outside";
    controller.SetPort(0);
    controller.SetContentPath((root / "www").string());
    server = std::make_unique<TIWServer>(controller);
    server->SetMainFormClass(mainForm);
    server->SetSessionTimeout(timeout);
    auto& o = server->HttpOptions();
    o.MaxHeaderSize = 8 * 1024;
    o.MaxBodySize = 64 * 1024;
    o.RequestTimeout = 400ms;
    o.WorkerThreads = 4;
    server->Start();
  }
  void TearDown() override {
    server->Stop();
    fs::remove_all(root);
  }

  // Opens a session: what its page carries for posts.
  TPageFields Open(THttpClient& c) {
    THttpReply r = c.Request("GET", "/");
    EXPECT_EQ(r.status, 200);
    return TPageFields::Of(r.body);
  }

  // Values come encoded as they stand, so a test can send malformed ones.
  static std::string Event(const TPageFields& page, const std::string& control,
                           const std::string& kind, const std::string& values = "",
                           const std::vector<std::string>& params = {}) {
    return page.Post(control, kind, values, false, params);
  }
  // A page's fields with another token: one of another page, or none.
  static TPageFields WithToken(TPageFields page, std::string token) {
    return page.Set(wire::kFieldToken, std::move(token));
  }
  inline static const std::string kAsync = TPageClient::AsyncHeader();

  std::chrono::milliseconds timeout = 10min;
  const cmp::TClassInfo* mainForm = &TTestForm::StaticClass();
  fs::path root;
  TIWServerControllerBase controller{nullptr};
  std::unique_ptr<TIWServer> server;
};

TEST_F(ServerTest, NewSessionGetsASecureCookieAndAFreshMainForm) {
  THttpClient c(server->Port());
  THttpReply r = c.Request("GET", "/");
  ASSERT_EQ(r.status, 200);
  std::string set = r.Header("set-cookie");
  EXPECT_TRUE(std::regex_match(set, std::regex("KSSESSION=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict")))
      << set;
  EXPECT_EQ(r.Header("cache-control"), "no-store");
  EXPECT_NE(r.body.find("not logged in"), std::string::npos);
  EXPECT_FALSE(TPageFields::Of(r.body).Token().empty());
  // Same session on the next request: no new cookie.
  EXPECT_EQ(c.Request("GET", "/").Header("set-cookie"), "");
  EXPECT_EQ(server->SessionCount(), 1u);
  // An unknown or malformed session id starts a new session.
  THttpClient other(server->Port());
  other.cookie = "KSSESSION=../../etc";
  EXPECT_NE(other.Request("GET", "/").Header("set-cookie"), "");
  EXPECT_EQ(server->SessionCount(), 2u);
}

TEST_F(ServerTest, AFirstPageHoldsNoFormsUntilItComesBackAndTheCapsAreExact) {
  const int before = TTestForm::liveForms;
  controller.SetMaxSessionsPerAddress(4);
  std::vector<std::unique_ptr<THttpClient>> visitors;
  std::vector<TPageFields> pages;
  for (int i = 0; i < 4; ++i) {
    visitors.push_back(std::make_unique<THttpClient>(server->Port()));
    pages.push_back(Open(*visitors.back()));
  }
  EXPECT_EQ(TTestForm::liveForms, before);  // first pages keep no forms
  EXPECT_EQ(server->SessionCount(), 4u);
  THttpClient fifth(server->Port());
  EXPECT_EQ(fifth.Request("GET", "/").status, 429);
  // The first post from a first page runs on a form made for it, with the page's token.
  THttpReply r = visitors[0]->Request("POST", "/", Event(pages[0], "edName", "keyup", "edName=x"), kAsync);
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = nlohmann::json::parse(r.body);
  EXPECT_FALSE(j.contains("reload")) << r.body;
  ASSERT_EQ(j["updates"].size(), 1u) << r.body;
  EXPECT_EQ(j["updates"][0]["id"], "btLogin");
  EXPECT_EQ(TTestForm::liveForms, before + 1);
  // The total cap is exact under a burst of new visitors.
  controller.SetMaxSessionsPerAddress(0);
  controller.SetMaxSessions(10);
  std::atomic<int> ok{0}, full{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < 16; ++i)
    burst.emplace_back([&] {
      THttpClient c(server->Port());
      int status = c.Request("GET", "/").status;
      (status == 200 ? ok : full) += (status == 200 || status == 503) ? 1 : 0;
    });
  for (auto& t : burst) t.join();
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(full, 10);
  EXPECT_EQ(server->SessionCount(), 10u);
}

TEST_F(ServerTest, OverTheMemoryBudgetNewVisitorsGet503AndTheSessionsThereStay) {
  // Room for two sessions as a session is counted until the reaper measures it.
  controller.SetMaxSessionMemory(2 * TSessionTable::kNewSessionBytes);
  THttpClient a(server->Port()), b(server->Port());
  TPageFields ta = Open(a), tb = Open(b);
  EXPECT_EQ(a.Request("POST", "/", Event(ta, "edName", "keyup", "edName=Ann"), kAsync).status, 200);
  EXPECT_EQ(a.Request("POST", "/", Event(ta, "btLogin", "click", "edName=Ann&edPass=pw")).status, 303);
  EXPECT_EQ(b.Request("POST", "/", Event(tb, "edName", "keyup", "edName=Bo"), kAsync).status, 200);
  THttpClient c(server->Port());
  THttpReply r = c.Request("GET", "/");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(server->SessionCount(), 2u);
  // The logged-in session is served on, and so is the other.
  r = a.Request("GET", "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("logged in as Ann"), std::string::npos);
  EXPECT_EQ(b.Request("POST", "/", Event(tb, "edName", "keyup", "edName=Bob"), kAsync).status, 200);
  // Measured, the sessions turn out smaller than counted: room again.
  server->EndIdleSessions();
  EXPECT_EQ(c.Request("GET", "/").status, 200);
  controller.SetMaxSessionMemory(0);
}

// An idle session that folds frees its form; the next request builds it again exactly as it
// was: the page is the same, and a post from the page shown before the fold runs on.
std::string WithoutVersion(std::string body) {
  const std::string field = "name=\"" + std::string(wire::kFieldVersion) + "\" value=\"";
  size_t at = body.find(field);
  if (at != std::string::npos) body.erase(at, body.find('"', at + field.size()) - at);
  return body;
}

TEST_F(ServerTest, AnIdleSessionFoldsAndComesBackAsItWas) {
  TTestForm::canFold = true;
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  ASSERT_EQ(c.Request("POST", "/", Event(page, "edName", "keyup", "edName=Ann"), kAsync).status, 200);
  ASSERT_EQ(c.Request("POST", "/", Event(page, "cbAgree", "click", "cbAgree=1&edCity=Oslo"), kAsync).status, 200);
  THttpReply before = c.Request("GET", "/");
  ASSERT_EQ(before.status, 200);
  page = TPageFields::Of(before.body);
  const int live = TTestForm::liveForms;
  server->EndIdleSessions(0ms);
  EXPECT_EQ(TTestForm::liveForms, live - 1);  // the fresh form it was compared with is gone too
  // Folding is once per idle spell; a second pass finds nothing to do.
  server->EndIdleSessions(0ms);
  EXPECT_EQ(TTestForm::liveForms, live - 1);

  // The browser posts what its page shows, the box ticked included.
  const std::string shown = "&cbAgree=1&edCity=Oslo";
  THttpReply r = c.Request("POST", "/", Event(page, "edName", "keyup", "edName=" + shown), kAsync);
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = nlohmann::json::parse(r.body);
  EXPECT_FALSE(j.contains("reload")) << r.body;
  ASSERT_EQ(j["updates"].size(), 1u) << r.body;
  EXPECT_EQ(j["updates"][0]["id"], "btLogin");  // disabled again: it was enabled before the fold
  EXPECT_EQ(TTestForm::liveForms, live);
  ASSERT_EQ(c.Request("POST", "/", Event(page, "edName", "keyup", "edName=Ann" + shown), kAsync).status, 200);
  THttpReply after = c.Request("GET", "/");
  EXPECT_EQ(WithoutVersion(after.body), WithoutVersion(before.body));
  EXPECT_EQ(TPageFields::Of(after.body).Token(), page.Token());
  EXPECT_NE(after.body.find("agreed"), std::string::npos);
  TTestForm::canFold = false;
}

// Logins of one user from browsers with device cookies of their own fold against one fresh
// form, and each comes back with its own cookie; another user's has a fresh form of his own.
TEST_F(ServerTest, LoginsOfOneUserFoldAgainstOneFreshFormAndKeepTheirOwnState) {
  TTestForm::canFold = true;
  struct TLogin {
    std::string user, device;
    std::unique_ptr<THttpClient> client;
    std::string page;
  } logins[] = {{"Ann", "d1", nullptr, {}}, {"Ann", "d2", nullptr, {}}, {"Bo", "d3", nullptr, {}}};
  for (TLogin& l : logins) {
    l.client = std::make_unique<THttpClient>(server->Port());
    TPageFields page = Open(*l.client);
    ASSERT_EQ(l.client->Request("POST", "/", Event(page, "edName", "keyup", "edName=" + l.user), kAsync).status, 200);
    l.client->cookie += "; device=" + l.device;
    ASSERT_EQ(l.client->Request("POST", "/", Event(page, "btLogin", "click", "edName=" + l.user + "&edPass=pw")).status, 303);
    THttpReply r = l.client->Request("GET", "/");
    ASSERT_NE(r.body.find("logged in as " + l.user), std::string::npos) << r.body;
    l.page = r.body;
  }
  TTestForm::TakeUnfolded();
  const int live = TTestForm::liveForms;
  server->EndIdleSessions(0ms);
  EXPECT_EQ(TTestForm::liveForms, live - 3);
  // Only the fresh forms were given a login while folding: one for Ann, one for Bo.
  std::vector<std::string> fresh = TTestForm::TakeUnfolded();
  std::sort(fresh.begin(), fresh.end());
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].substr(0, 4), "Ann|");
  EXPECT_EQ(fresh[1], "Bo|d3");

  for (TLogin& l : logins) {
    THttpReply r = l.client->Request("GET", "/");
    EXPECT_EQ(WithoutVersion(r.body), WithoutVersion(l.page)) << l.device;
    EXPECT_EQ(TTestForm::TakeUnfolded(), std::vector<std::string>{l.user + "|" + l.device});
  }
  TTestForm::canFold = false;
}

// What a fresh form cannot be given back keeps the session as it is.
TEST_F(ServerTest, ASessionWithStateBeyondItsControlsDoesNotFold) {
  struct {
    const char* name;
    bool canFold;
    const char* control;  // clicked before the fold: another form shown
  } cases[] = {
      {"the form says no", false, nullptr},
      {"a second form is shown", true, "btOpen"},
  };
  for (const auto& k : cases) {
    TTestForm::canFold = k.canFold;
    THttpClient c(server->Port());
    TPageFields page = Open(c);
    ASSERT_EQ(c.Request("POST", "/", Event(page, "edName", "keyup", "edName=Ann"), kAsync).status, 200);
    if (k.control) ASSERT_EQ(c.Request("POST", "/", Event(page, k.control, "click"), kAsync).status, 200);
    const int live = TTestForm::liveForms + TSecondForm::liveForms;
    server->EndIdleSessions(0ms);
    EXPECT_EQ(TTestForm::liveForms + TSecondForm::liveForms, live) << k.name;
  }
  TTestForm::canFold = false;
}

TEST_F(ServerTest, PostedValuesOverAControlsLimitOrTheSessionsBudgetAreRefused) {
  controller.SetOnNewSession([](TIWApplication* app, TIWAppForm*&) { app->SetPostedBudget(7000); });
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  const std::string fits(TIWControl::kDefaultMaxPostedChars, 'a');
  const std::string umlauts(TIWControl::kDefaultMaxPostedChars / 2, 'x');
  std::string umlautsU;
  for (size_t i = 0; i < umlauts.size(); ++i) umlautsU += "%C3%BC";
  struct {
    std::string values;
    int status;
  } cases[] = {
      {"edName=" + fits, 200},
      {"edName=" + fits + "a", 413},                                 // one over the default
      {"edName=" + umlauts + umlautsU, 200},  // characters are counted, not bytes
      {"edName=" + fits + "&edPass=" + fits, 413},                   // over the session's budget
      {"edName=x", 200},
  };
  for (auto& k : cases) {
    THttpReply r = c.Request("POST", "/", Event(page, "edName", "keyup", k.values), kAsync);
    EXPECT_EQ(r.status, k.status) << k.values.size() << ": " << r.body.substr(0, 200);
    if (k.status == 413) {
      EXPECT_TRUE(r.body.find("edName is longer than 4096 characters") != std::string::npos ||
                  r.body.find("exceed what the session may keep") != std::string::npos)
          << r.body;
    }
  }
  controller.SetOnNewSession(nullptr);
}

TEST_F(ServerTest, PostsOverTheFieldLimitAreRefusedWholeAndTheSessionLivesOn) {
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  // The protocol's fields count too; empty parts ("&&") do not.
  const size_t protocol = http::CountUrlEncoded(Event(page, "edName", "keyup"), 100);
  auto fields = [](size_t n) {
    std::string v = "edName=x";
    for (size_t i = 1; i < n; ++i) v += "&&f=";
    return v;
  };
  struct {
    size_t fields;
    int status;
  } cases[] = {{kMaxPostFields - protocol, 200}, {kMaxPostFields - protocol + 1, 413}, {12000, 413}};
  for (auto& k : cases) {
    THttpReply r = c.Request("POST", "/", Event(page, "edName", "keyup", fields(k.fields)), kAsync);
    EXPECT_EQ(r.status, k.status) << k.fields;
    if (k.status == 413) {
      EXPECT_NE(r.body.find("too many fields"), std::string::npos) << r.body;
    }
  }
  THttpReply r = c.Request("POST", "/", Event(page, "edName", "keyup", "edName=Ann"), kAsync);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"updates\""), std::string::npos) << r.body;
}

TEST_F(ServerTest, FullSubmitRedirectsToThePageItChanged) {
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  THttpReply r = c.Request("POST", "/", Event(page, "edName", "keyup", "edName=J%C3%BCrgen"), kAsync);
  ASSERT_EQ(r.status, 200);
  auto j = nlohmann::json::parse(r.body);
  ASSERT_EQ(j["updates"].size(), 1u);
  EXPECT_EQ(j["updates"][0]["id"], "btLogin");
  r = c.Request("POST", "/", Event(page, "btLogin", "click", "edName=J%C3%BCrgen&edPass=pw"));
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.Header("location"), "/");
  r = c.Request("GET", "/");
  EXPECT_NE(r.body.find("logged in as Jürgen"), std::string::npos);
}

// A login ended by the tables before the page is made (the manager logs out in the form's
// OnBeforeRequest): the page goes out already with the new id and its token.
TEST_F(ServerTest, AnIdentityChangeWhileAPageIsMadeSendsItWithTheNewIdAndToken) {
  std::atomic<bool> change{false};
  controller.SetOnNewSession([&change](TIWApplication*, TIWAppForm*& main) {
    main = new TTestForm(nullptr);
    TIWAppForm* form = main;
    form->SetOnBeforeRequest([&change, form](cmp::TObject*) {
      if (change.exchange(false)) cmp::NotifyIdentityChanging(*form);
    });
  });
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  ASSERT_EQ(c.Request("POST", "/", Event(page, "edName", "keyup", "edName=a"), kAsync).status, 200);
  const std::string before = c.cookie;
  change = true;
  THttpReply r = c.Request("GET", "/");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(c.cookie, before);
  TPageFields renewed = TPageFields::Of(r.body);
  EXPECT_NE(renewed.Token(), page.Token());
  // The page's own token works at once; the old id finds nothing.
  r = c.Request("POST", "/", Event(renewed, "edName", "keyup", "edName=b"), kAsync);
  EXPECT_TRUE(nlohmann::json::parse(r.body).contains("updates")) << r.body;
  THttpClient planted(server->Port());
  planted.cookie = before;
  planted.Request("GET", "/");
  EXPECT_NE(planted.cookie, before);
  controller.SetOnNewSession(nullptr);
}

TEST_F(ServerTest, SessionsAreIndependent) {
  THttpClient a(server->Port()), b(server->Port());
  TPageFields ta = Open(a), tb = Open(b);
  EXPECT_NE(ta.Token(), tb.Token());
  a.Request("POST", "/", Event(ta, "btLogout", "click"));
  EXPECT_NE(a.Request("GET", "/").body.find("logged out"), std::string::npos);
  EXPECT_NE(b.Request("GET", "/").body.find("not logged in"), std::string::npos);
  // b's token does not work in a's session.
  THttpReply r = a.Request("POST", "/", Event(tb, "btFail", "click"), kAsync);
  EXPECT_EQ(nlohmann::json::parse(r.body)["reload"], true);
}

TEST_F(ServerTest, BadPostsGetClearAnswersAndTheSessionCarriesOn) {
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  struct Case {
    std::string body;
    std::string headers;
    int status;
  } cases[] = {
      {Event(page, "edName", "keyup", "edName=%FF%FE"), kAsync, 400},  // not UTF-8
      {Event(page, "edName", "keyup", "edName=%G1"), kAsync, 400},     // malformed escape
      {Event(page, "nothing", "click"), kAsync, 200},                  // gone: reload
      {Event(page, "edName", "click"), kAsync, 400},                   // no such event
      {Event(page, "btLogin", "click"), "", 303},                      // disabled: the page
      {Event(WithToken(page, ""), "btLogout", "click"), "", 303},       // no token: the page
      {Event(WithToken(page, "abcd"), "btFail", "click"), kAsync, 200},  // stale: reload
  };
  for (const Case& k : cases) {
    THttpReply r = c.Request("POST", "/", k.body, k.headers);
    EXPECT_EQ(r.status, k.status) << k.body << "\n" << r.body;
  }
  THttpReply r = c.Request("GET", "/");
  EXPECT_EQ(r.Header("set-cookie"), "");  // same session
  EXPECT_NE(r.body.find("not logged in"), std::string::npos);  // no handler ran
  page = TPageFields::Of(r.body);  // the page shown now is the one that posts
  r = c.Request("POST", "/", Event(page, "btFail", "click"), kAsync);
  auto j = nlohmann::json::parse(r.body);
  EXPECT_EQ(j["alert"], "Something <went> wrong");
  // The alert of a full submit comes with the next page.
  r = c.Request("POST", "/", Event(page, "btFailFull", "click"));
  EXPECT_EQ(r.status, 303);
  r = c.Request("GET", "/");
  EXPECT_NE(r.body.find("data-ks-alert=\"Full submit failed\""), std::string::npos);
}

TEST_F(ServerTest, APostFromAPageTheSessionHasMovedPastRunsNothingAndGetsTheCurrentPage) {
  auto versionOf = [](const std::string& html) -> uint64_t {
    const std::string v = TPageFields::Of(html).Get(wire::kFieldVersion);
    return v.empty() ? 0 : std::stoull(v);
  };
  auto post = [](const std::string& token, std::optional<uint64_t> version,
                 const std::string& control, const std::string& kind, TPostedValues values = {},
                 bool edited = false) {
    TPostedEvent e;
    e.Token = token;
    e.Control = control;
    e.Kind = kind;
    e.Version = version;
    e.Edited = edited;
    e.Values = std::move(values);
    return EncodePost(e);
  };
  const std::string stale = TIWApplication::kStaleNotice;
  THttpClient c(server->Port());
  THttpReply first = c.Request("GET", "/");
  const std::string token = TPageFields::Of(first.body).Token();
  const uint64_t v1 = versionOf(first.body);
  ASSERT_NE(v1, 0u) << first.body;
  // A second window of the same session: the first one's page is no longer the latest.
  THttpReply second = c.Request("GET", "/");
  const uint64_t v2 = versionOf(second.body);
  EXPECT_GT(v2, v1);
  EXPECT_EQ(second.body.find("ks-notice"), std::string::npos);

  THttpReply r =
      c.Request("POST", "/", post(token, v1, "edName", "keyup", {{"edName", "mallory"}}), kAsync);
  ASSERT_EQ(r.status, 200);
  auto j = nlohmann::json::parse(r.body);
  EXPECT_EQ(j["reload"], true) << r.body;
  EXPECT_FALSE(j.contains("updates")) << r.body;
  r = c.Request("POST", "/", post(token, v1, "btLogout", "click"));
  EXPECT_EQ(r.status, 303);
  r = c.Request("GET", "/");
  EXPECT_NE(r.body.find("<p id=\"ks-notice\" role=\"alert\">" + stale + "</p>"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("not logged in"), std::string::npos);  // neither handler ran
  EXPECT_EQ(r.body.find("mallory"), std::string::npos);        // nor the value reached the edit
  const uint64_t v3 = versionOf(r.body);

  // The page said it held edits: the notice says they were not saved; the notice shows once.
  c.Request("POST", "/", post(token, v2, "edName", "keyup", {{"edName", "x"}}, true), kAsync);
  r = c.Request("GET", "/");
  EXPECT_NE(r.body.find(TIWApplication::kStaleEditsNotice), std::string::npos);
  const uint64_t v4 = versionOf(r.body);
  EXPECT_EQ(c.Request("GET", "/").body.find("ks-notice"), std::string::npos);
  c.Request("POST", "/", post(token, v3, "btLogout", "click"));
  EXPECT_NE(c.Request("GET", "/").body.find("ks-notice"), std::string::npos);

  // The latest page acts, key-ups and clicks alike; asynchronous answers keep its version.
  r = c.Request("GET", "/");
  const uint64_t latest = versionOf(r.body);
  EXPECT_GT(latest, v4);
  r = c.Request("POST", "/", post(token, latest, "edName", "keyup", {{"edName", "ann"}}), kAsync);
  EXPECT_EQ(nlohmann::json::parse(r.body)["updates"].size(), 1u) << r.body;
  r = c.Request("POST", "/", post(token, latest, "edName", "keyup", {{"edName", "anna"}}), kAsync);
  EXPECT_EQ(nlohmann::json::parse(r.body)["updates"].size(), 0u) << r.body;
  EXPECT_EQ(
      c.Request("POST", "/", post(token, latest, "btLogin", "click", {{"edName", "anna"}})).status,
      303);
  r = c.Request("GET", "/");
  EXPECT_NE(r.body.find("logged in as anna"), std::string::npos);
  EXPECT_EQ(r.body.find("ks-notice"), std::string::npos);
  // A client that names no page is judged by the token alone; a version that is no number is
  // refused.
  c.Request("POST", "/", post(token, std::nullopt, "btLogout", "click"));
  EXPECT_NE(c.Request("GET", "/").body.find("logged out"), std::string::npos);
  r = c.Request("POST", "/", post(token, std::nullopt, "btLogout", "click") + "&%24version=1x", kAsync);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("Malformed page version"), std::string::npos);
}

TEST_F(ServerTest, AsyncClickThatShowsAnotherFormAsksForAReload) {
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  // The button asks first; the post carries the question answered, as the page asks it.
  THttpReply r = c.Request("POST", "/", Event(page, "btOpen", "click"), kAsync);
  EXPECT_EQ(nlohmann::json::parse(r.body)["reload"], true);
  r = c.Request("GET", "/");
  EXPECT_NE(r.body.find("<title>Second</title>"), std::string::npos);
  TPageFields second = TPageFields::Of(r.body);
  // The main form's token is stale while the second form is shown.
  r = c.Request("POST", "/", Event(page, "btFail", "click"), kAsync);
  EXPECT_EQ(nlohmann::json::parse(r.body)["reload"], true);
  c.Request("POST", "/", Event(second, "btClose", "click"));
  r = c.Request("GET", "/");
  EXPECT_EQ(TPageFields::Of(r.body).Token(), page.Token());  // the main form is back
}

TEST_F(ServerTest, LimitsAndMalformedRequests) {
  // The layer's own answers are logged as every other answer is.
  const fs::path logFile = root / "access.log";
  log::Configure(logFile.string(), "info");
  log::SetAccessEnabled(true);
  {
    THttpClient c(server->Port());
    c.SendRaw("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(10000, 'a') + "\r\n\r\n");
    EXPECT_EQ(c.Read()->status, 431);
  }
  {
    THttpClient c(server->Port());
    c.SendRaw("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_EQ(c.Read()->status, 413);
  }
  {
    THttpClient c(server->Port());
    c.SendRaw("THIS IS NOT HTTP\r\n\r\n");
    EXPECT_EQ(c.Read()->status, 400);
  }
  {
    // A client that trickles its request is cut off at the deadline.
    THttpClient c(server->Port());
    c.SendRaw("GET / HTTP/1.1\r\n");
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
      try {
        c.SendRaw("X");
      } catch (...) {
        closed = true;
      }
      closed = closed || c.ClosedWithin(50ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);  // the deadline is 400 ms
  }
  THttpClient c(server->Port());
  EXPECT_EQ(c.Request("DELETE", "/").status, 405);
  EXPECT_EQ(c.Request("GET", "/nothing").status, 404);
  log::Flush();
  log::SetAccessEnabled(false);
  log::Configure("", "info");
  std::ifstream in(logFile);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  for (const char* line : {"[access] info 127.0.0.1 \"GET /\" 431 ",
                           "[access] info 127.0.0.1 \"POST /\" 413 ",
                           "[access] info 127.0.0.1 \"- -\" 400 ",
                           "[access] info 127.0.0.1 \"GET /nothing\" 404 "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

class ConnectionCapTest : public ServerTest {
 protected:
  ConnectionCapTest() {
    controller.SetMaxConnections(6);
    controller.SetMaxConnectionsPerAddress(3);
  }
};

// Other loopback addresses stand for other clients. An address over its share is refused
// while others are served; at the total, the connection idle longest makes room, so idle
// connections below every address's share still let a new visitor in.
TEST_F(ConnectionCapTest, AnAddressOverItsShareIsRefusedAndIdleOnesMakeRoomAtTheTotal) {
  std::vector<std::unique_ptr<THttpClient>> idle;
  auto connect = [&](const char* from) {
    idle.push_back(std::make_unique<THttpClient>(server->Port(), from));
    // Answered, so the server holds it, idle, from now on.
    EXPECT_EQ(idle.back()->Request("GET", "/favicon.ico").status, 200) << from;
  };
  for (int i = 0; i < 3; ++i) connect("127.0.0.2");
  THttpClient over(server->Port(), "127.0.0.2");
  auto refused = over.Read(2s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_TRUE(over.ClosedWithin(2s));

  THttpClient visitor(server->Port());
  EXPECT_EQ(visitor.Request("GET", "/").status, 200);
  for (int i = 0; i < 2; ++i) connect("127.0.0.3");  // six open: the total

  THttpClient newcomer(server->Port(), "127.0.0.4");
  EXPECT_EQ(newcomer.Request("GET", "/").status, 200);
  EXPECT_TRUE(idle.front()->ClosedWithin(2s));  // the one idle longest
  EXPECT_EQ(idle[1]->Request("GET", "/favicon.ico").status, 200);
  EXPECT_EQ(visitor.Request("GET", "/").status, 200);
}

TEST_F(ServerTest, ServesInternalFilesAndWwwRootButNothingOutsideIt) {
  cmp::RegisterResource("IW_GFX_Test", "GIF89a");
  gInternalFiles.Add("iw_gfx_test", "/files/test.gif");  // names ignore case
  THttpClient c(server->Port());
  THttpReply r = c.Request("GET", "/files/test.gif");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "GIF89a");
  EXPECT_EQ(r.Header("content-type"), "image/gif");
  r = c.Request("GET", "/files/img/logo.png");
  EXPECT_EQ(r.body, "PNGDATA");
  EXPECT_EQ(r.Header("content-type"), "image/png");
  EXPECT_EQ(c.Request("GET", "/files/style.css").Header("content-type"), "text/css; charset=utf-8");
  EXPECT_EQ(c.Request("GET", "/$/ks.js").Header("content-type"), "text/javascript; charset=utf-8");
  r = c.Request("GET", "/$/ks-sans-OFL.txt");  // the served font's licence travels with it
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
  r = c.Request("GET", "/favicon.ico");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("content-type"), "image/x-icon");
  EXPECT_EQ(r.body.substr(0, 4), std::string("\0\0\1\0", 4));  // an icon file's header
  for (const char* bad : {"/files/../secret.txt", "/files/%2e%2e/secret.txt", "/files/img/..%2f..%2fsecret.txt",
                          "/files//etc/passwd", "/files/img", "/files/.hidden", "/files/a%00b"})
    EXPECT_EQ(c.Request("GET", bad).status, 404) << bad;
}

class ShortSessionTest : public ServerTest {
 protected:
  ShortSessionTest() { timeout = 300ms; }
};

TEST_F(ShortSessionTest, IdleSessionEndsAndTheNextRequestGetsAFreshForm) {
  int before = TTestForm::liveForms;
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  c.Request("POST", "/", Event(page, "btLogout", "click"));
  EXPECT_EQ(TTestForm::liveForms, before + 1);
  // The reaper forgets the session before it frees its forms: wait for both.
  for (int i = 0; i < 250 && (server->SessionCount() > 0 || TTestForm::liveForms != before); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server->SessionCount(), 0u);
  EXPECT_EQ(TTestForm::liveForms, before);  // its forms went with it
  // A post for the ended session gets the page; the page starts a new session and says that
  // the old one ended (the click did nothing).
  const std::string notice = std::string("data-ks-alert=\"") + TPageRequests::kSessionEndedNotice;
  THttpReply r = c.Request("POST", "/", Event(page, "btFail", "click"), kAsync);
  EXPECT_EQ(nlohmann::json::parse(r.body)["reload"], true);
  r = c.Request("GET", "/");
  EXPECT_NE(r.Header("set-cookie"), "");
  EXPECT_NE(r.body.find("not logged in"), std::string::npos);
  EXPECT_NE(r.body.find(notice), std::string::npos);
  EXPECT_EQ(c.Request("GET", "/").body.find(notice), std::string::npos);  // once

  // A browser that lost the cookie but posts the page's token is told too, by a mark cookie
  // the notice clears.
  THttpClient cookieless(server->Port());
  r = cookieless.Request("POST", "/", Event(page, "btLogout", "click"));
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(cookieless.cookie, std::string(TPageRequests::kEndedCookie) + "=1");
  r = cookieless.Request("GET", "/");
  EXPECT_NE(r.body.find(notice), std::string::npos);
  std::string cookies;
  for (auto [it, end] = r.headers.equal_range("set-cookie"); it != end; ++it) cookies += it->second + "\n";
  EXPECT_NE(cookies.find(std::string(TPageRequests::kEndedCookie) + "=; Path=/"), std::string::npos)
      << cookies;
  // A newcomer is not told anything.
  THttpClient fresh(server->Port());
  EXPECT_EQ(fresh.Request("GET", "/").body.find(notice), std::string::npos);
}

TEST_F(ShortSessionTest, FirstPagesThatNeverComeBackAreForgotten) {
  for (int i = 0; i < 3; ++i) {
    THttpClient c(server->Port());
    Open(c);
  }
  EXPECT_EQ(server->SessionCount(), 3u);
  for (int i = 0; i < 250 && server->SessionCount() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server->SessionCount(), 0u);
}

TEST_F(ServerTest, OneSessionCannotHoldEveryWorker) {
  THttpClient first(server->Port());
  TPageFields page = Open(first);
  std::string body = Event(page, "edName", "keyup", "edName=slow");  // 300 ms each
  std::vector<std::unique_ptr<THttpClient>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<THttpClient>(server->Port()));
    clients.back()->SendRaw("POST / HTTP/1.1\r\nHost: x\r\nCookie: " + first.cookie + "\r\n" +
                            kAsync + "Content-Type: application/x-www-form-urlencoded"
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // Another session is served while that one's requests wait their turn.
  THttpClient other(server->Port());
  EXPECT_EQ(other.Request("GET", "/").status, 200);
  int ok = 0, busy = 0;
  for (auto& c : clients) {
    auto r = c->Read(5s);
    ASSERT_TRUE(r.has_value());
    if (r->status == 503) {
      ++busy;
      EXPECT_EQ(r->Header("retry-after"), "1");
    } else {
      EXPECT_EQ(r->status, 200);
      ++ok;
    }
  }
  // Four workers: the session may hold two of them; the rest of its requests are turned away.
  EXPECT_GE(ok, 2);
  EXPECT_GE(busy, 1);
  EXPECT_EQ(ok + busy, 6);
}

TEST_F(ServerTest, StopFinishesRunningRequestsAndFreesEverySession) {
  int before = TTestForm::liveForms;
  THttpClient a(server->Port());
  TPageFields page = Open(a);
  // The first post makes the session's forms (a first page keeps none).
  ASSERT_EQ(a.Request("POST", "/", Event(page, "edName", "keyup", "edName=a"), kAsync).status, 200);
  EXPECT_EQ(TTestForm::liveForms, before + 1);
  // A key-up whose handler takes 300 ms; the server stops while it runs.
  THttpClient slow(server->Port());
  slow.cookie = a.cookie;
  std::thread t([&] {
    slow.SendRaw("POST / HTTP/1.1\r\nHost: x\r\nCookie: " + slow.cookie + "\r\n" + kAsync +
                 "Content-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: " +
                 std::to_string(Event(page, "edName", "keyup", "edName=slow").size()) + "\r\n\r\n" +
                 Event(page, "edName", "keyup", "edName=slow"));
  });
  t.join();
  std::this_thread::sleep_for(100ms);
  uint16_t port = server->Port();
  server->Stop();
  auto r = slow.Read(2s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_THROW(THttpClient late(port), std::runtime_error);  // no longer accepting
  EXPECT_EQ(server->SessionCount(), 0u);
  EXPECT_EQ(TTestForm::liveForms, before);
}

TEST_F(ServerTest, HealthFailsWhileANeededDatabaseCannotBeOpenedAndAliveDoesNot) {
  db::RegisterSqliteDriver();
  const fs::path file = root / "needed.db";
  server->Stop();
  controller.SetHealthDatabases({"sqlite:" + file.string() + "?mode=rw"});
  server->Start();
  THttpClient probe(server->Port());
  THttpReply h = probe.Request("GET", TIWServer::kHealthPath);
  EXPECT_EQ(h.status, 503);
  EXPECT_EQ(h.body, "database unreachable\n");
  EXPECT_EQ(probe.Request("GET", TIWServer::kAlivePath).status, 200);
  // Back as soon as it can be opened: within the second the last answer is kept.
  std::ofstream(file).close();  // an empty file is an empty database
  auto until = std::chrono::steady_clock::now() + 5s;
  while (probe.Request("GET", TIWServer::kHealthPath).status != 200 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe.Request("GET", TIWServer::kHealthPath).status, 200);
  // A draining server is alive all the same.
  server->Drain();
  EXPECT_EQ(probe.Request("GET", TIWServer::kHealthPath).status, 503);
  EXPECT_EQ(probe.Request("GET", TIWServer::kAlivePath).status, 200);
}

TEST_F(ServerTest, AHostRouteIsAnsweredOutsideAnySession) {
  controller.AddRoute("POST", "/$/test/hook", [](const http::TRequest& r) {
    return http::TResponse::Text(200, "got " + r.Body);
  });
  server->Stop();  // routes are taken when a server starts
  server->Start();
  THttpClient c(server->Port());
  THttpReply r = c.Request("POST", "/$/test/hook", "a=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "got a=1");
  EXPECT_EQ(r.Header("set-cookie"), "");  // no session was started for it
  EXPECT_EQ(server->SessionCount(), 0u);
  EXPECT_EQ(c.Request("GET", "/$/test/hook").status, 405);
  EXPECT_EQ(c.Request("GET", "/").status, 200);  // the pages are still there
}

TEST(ServerLogTest, AnErrorThatRepeatsIsOneLineAndACountPerInterval) {
  const fs::path file = fs::temp_directory_path() / ("ksweb-log-" + std::to_string(getpid()) + ".log");
  log::Configure(file.string(), "info");
  // Earlier tests of this process may have counts of their own pending: only this test's
  // lines (their texts carry the tag) are read.
  static int run = 0;  // a key of an earlier run (--gtest_repeat) is still known
  const std::string tag = "repeat-test-" + std::to_string(getpid()) + "-" + std::to_string(++run);
  auto lines = [&] {
    log::Flush();
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      if (l.find(tag) != std::string::npos) out.push_back(l.substr(l.find("[error]")));
    return out;
  };
  // Waits for the sweeper however slow the machine, never for a fixed time.
  auto waitForLines = [&](size_t n) {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         lines().size() < n && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    return lines();
  };
  // The burst cannot straddle an interval's end: the interval is shortened only after it.
  log::SetRepeatInterval(1h);
  for (int i = 0; i < 5; ++i)
    log::Error(tag + " db down " + std::to_string(i % 2), tag + " db down");
  log::Error(tag + " another fault", tag + " another");
  EXPECT_EQ(lines(), (std::vector<std::string>{"[error] " + tag + " db down 0",
                                               "[error] " + tag + " another fault"}));
  log::SetRepeatInterval(300ms);
  // The first line's text with the count of those that came after it; the fault that came
  // once has nothing to add.
  std::vector<std::string> got = waitForLines(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back(), "[error] " + tag + " db down 0 (repeated 4 times in 0.3 s)");
  // Quiet for an interval, the key is forgotten: its next line is written at once.
  std::this_thread::sleep_for(400ms);
  log::Error(tag + " db down again", tag + " db down");
  EXPECT_EQ(lines().back(), "[error] " + tag + " db down again");
  EXPECT_EQ(lines().size(), 4u);
  log::SetRepeatInterval(10s);
  log::Configure("", "info");
  fs::remove(file);
}

TEST_F(ServerTest, ADrainingServerSaysSoAtItsHealthAddressAndServesOnlyItsSessions) {
  THttpClient a(server->Port());
  TPageFields page = Open(a);
  THttpClient probe(server->Port());
  THttpReply h = probe.Request("GET", TIWServer::kHealthPath);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.Header("set-cookie"), "");
  EXPECT_EQ(h.Header("cache-control"), "no-store");
  EXPECT_EQ(server->SessionCount(), 1u);  // health checks start no session

  server->Drain();
  EXPECT_EQ(probe.Request("GET", TIWServer::kHealthPath).status, 503);
  THttpClient newcomer(server->Port());
  THttpReply refused = newcomer.Request("GET", "/");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.Header("retry-after"), "1");
  EXPECT_EQ(refused.Header("refresh"), "1");  // the browser asks again, the proxy sends it on
  EXPECT_EQ(refused.Header("set-cookie"), "");
  // The session already here goes on as before.
  EXPECT_EQ(a.Request("POST", "/", Event(page, "edName", "keyup", "edName=a"), kAsync).status,
            200);
  EXPECT_EQ(a.Request("GET", "/").status, 200);
  EXPECT_EQ(server->SessionCount(), 1u);
}

class WidgetsServerTest : public ServerTest {
 protected:
  WidgetsServerTest() { mainForm = &TWidgetsForm::StaticClass(); }
};

TEST_F(WidgetsServerTest, TreeClickReachesItsHandlerAndTabSwitchTravelsWithThePost) {
  THttpClient c(server->Port());
  TPageFields page = Open(c);
  THttpReply r = c.Request("POST", "/",
                           Event(page, "tvItems", wire::kKindItem,
                                 "tabMain=0&edFirst=kept&edSecond=too",
                                 {wire::kParamItem + std::string("tvItems3")}));
  EXPECT_EQ(r.status, 303);
  r = c.Request("GET", "/");
  EXPECT_NE(r.body.find("<span style=\"background-color:blue\">bob &lt;the&gt; builder</span>"),
            std::string::npos);
  EXPECT_NE(r.body.find("data-ks-page=\"0\" id=\"tabMain_tab0\" role=\"tab\" aria-selected=\"true\""),
            std::string::npos);
  EXPECT_NE(r.body.find("name=\"tabMain\" value=\"0\""), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("value=\"kept\""), std::string::npos);
  EXPECT_NE(r.body.find("value=\"too\""), std::string::npos);
}

TEST(HttpServerTest, PortInUseIsReportedWithTheSystemsMessage) {
  http::TServer first({}, [](const http::TRequest&) { return http::TResponse::Text(200, "x"); });
  first.Start();
  http::TServerOptions o;
  o.Port = first.Port();
  http::TServer second(o, [](const http::TRequest&) { return http::TResponse::Text(200, "x"); });
  try {
    second.Start();
    FAIL() << "bound twice";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
}

using webtest::Shell;

TEST(HttpServerTest, HttpsIsServedByTheSameWorkersAsHttp) {
  fs::path dir = fs::temp_directory_path() / ("ksweb-tls-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  ASSERT_EQ(webtest::MakeTestCertificate(cert, key), 0);
  std::mutex mu;
  std::set<std::thread::id> workers;
  http::TServerOptions o;
  o.WorkerThreads = 1;
  o.CertificateFile = cert;
  o.KeyFile = key;
  http::TServer server(o, [&](const http::TRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    workers.insert(std::this_thread::get_id());
    return http::TResponse::Text(200, r.Secure ? "secure" : "plain");
  });
  server.Start();
  ASSERT_NE(server.TlsPort(), 0);
  ASSERT_NE(server.TlsPort(), server.Port());
  EXPECT_EQ(THttpClient(server.Port()).Request("GET", "/").body, "plain");
  EXPECT_EQ(Shell("curl -s --cacert " + cert + " https://127.0.0.1:" +
                  std::to_string(server.TlsPort()) + "/"),
            "secure");
  server.Stop();
  EXPECT_EQ(workers.size(), 1u);  // one pool: HTTPS adds no threads of its own
  fs::remove_all(dir);
}

// Requests that wait for a scarce slot (as logins wait for a password hash slot) get a thread
// standing in for each, so a request of another kind still finds a worker.
TEST(HttpServerTest, RequestsInALongWaitLeaveTheWorkersFree) {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> waiting{0};
  http::TServerOptions o;
  o.WorkerThreads = 2;
  http::TServer server(o, [&](const http::TRequest& r) {
    if (r.Path == "/wait") {
      cmp::TBlockingWait blocking;
      ++waiting;
      std::unique_lock lock(mu);
      cv.wait_for(lock, 10s, [&] { return released; });  // bounded, should the test fail
    }
    return http::TResponse::Text(200, "x");
  });
  server.Start();
  std::vector<std::unique_ptr<THttpClient>> waiters;
  for (int i = 0; i < 6; ++i) {
    waiters.push_back(std::make_unique<THttpClient>(server.Port()));
    waiters.back()->SendRaw("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  for (int i = 0; i < 500 && waiting < 6; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(waiting, 6);
  THttpClient quick(server.Port());
  EXPECT_EQ(quick.Request("GET", "/quick").status, 200);
  {
    std::lock_guard lock(mu);
    EXPECT_FALSE(released);  // answered while all six still waited
    released = true;
  }
  cv.notify_all();
  for (auto& w : waiters) EXPECT_EQ(w->Read()->status, 200);
}

TEST(PortIniTest, PortsSectionOverridesThePort) {
  fs::path p = fs::temp_directory_path() / ("port-" + std::to_string(getpid()) + ".ini");
  TIWServerControllerBase c(nullptr);
  EXPECT_FALSE(c.ReadPortIni(p.string()));
  std::ofstream(p) << "[PORTS]\nPort=9123\nSSLPort=9443\n";
  EXPECT_TRUE(c.ReadPortIni(p.string()));
  EXPECT_EQ(c.GetPort(), 9123);
  EXPECT_EQ(c.GetSSLOptions()->GetPort(), 9443);
  std::ofstream(p) << "[PORTS]\nPort=99999\n";
  EXPECT_THROW(c.ReadPortIni(p.string()), cmp::Exception);
  fs::remove(p);
}

}  // namespace
