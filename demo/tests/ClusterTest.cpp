// SPDX-License-Identifier: MIT
// Two demo servers on one PostgreSQL database behind a real HAProxy (deploy/haproxy.cfg), all
// on loopback ports: sessions stay on their server, changes made through one server reach the
// other, and a server that dies or drains costs its users only their session.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "DemoProcess.h"
#include "OwnPostgres.h"
#include "platform/data/DB.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/web/Post.h"
#include "platform/web/UrlCoding.h"
#include "platform/web/tests/PageClient.h"

using demotest::TDemoProcess;
using webtest::THttpClient;
using webtest::THttpReply;
using webtest::TPageClient;
using webtest::TPageFields;
using web::http::UrlEncode;
using Clock = std::chrono::steady_clock;

namespace {

using webtest::FreePort;

// Debian's place for it, which a user's PATH may lack.
constexpr const char* kHaproxy = "/usr/sbin/haproxy";
bool HaveHaproxy() { return access(kHaproxy, X_OK) == 0; }

// A started process with its output on a pipe; killed (or stopped) when destroyed.
class TProcess {
 public:
  TProcess(const std::vector<std::string>& args, const std::string& program,
           const std::vector<std::pair<std::string, std::string>>& env = {}) {
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    FPid = TDemoProcess::Spawn(args, FOut, program);
  }
  ~TProcess() {
    if (FPid > 0) Stop(SIGKILL);
    close(FOut);
  }
  // Waits until the output matches; the first group of the match.
  std::string WaitFor(const std::string& pattern, int seconds = 30) {
    std::smatch m;
    const std::regex re(pattern);
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!std::regex_search(FText, m, re)) {
      if (Clock::now() > end) throw std::runtime_error("no \"" + pattern + "\" in: " + FText);
      TDemoProcess::ReadSome(FOut, FText, 100);
    }
    return m.size() > 1 ? std::string(m[1]) : std::string(m[0]);
  }
  // Sends the signal and waits for the end; the exit code, or -1 when killed by a signal.
  int Stop(int sig, int seconds = 20) {
    kill(FPid, sig);
    int status = 0;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        break;
      }
      TDemoProcess::ReadSome(FOut, FText, 50);  // keep the pipe from filling
    }
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // What it wrote so far.
  const std::string& Text() {
    while (FPid > 0 && TDemoProcess::ReadSome(FOut, FText, 0)) {
    }
    return FText;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  std::string FText;
};

// One browser session through the proxy.
class TBrowser {
 public:
  // server: the proxy's name of the server to start on ("s1"), or empty to let it choose.
  explicit TBrowser(uint16_t port, const std::string& server = "") : FClient(port) {
    // A cookie naming a server and no session there: the proxy sends us to it, and the server
    // answers with a fresh session of its own.
    if (!server.empty()) FClient.cookie = "KSSESSION=" + server + "~0";
    Reload();
  }
  const std::string& Html() const { return FHtml; }
  // The server the session's cookie names.
  std::string Server() const {
    std::smatch m;
    return std::regex_search(FClient.cookie, m, std::regex("KSSESSION=([^~]+)~")) ? m[1].str()
                                                                                    : "";
  }
  const std::string& Cookie() { return FClient.cookie; }
  THttpReply Reload() {
    THttpReply r = Send("GET", "/");
    if (r.status == 200) FPage = TPageFields::Of(r.body);
    FHtml = r.body;
    return r;
  }
  THttpReply Async(const std::string& control, const std::string& kind,
                   const std::string& values = "") {
    return Send("POST", "/", FPage.Post(control, kind, values, true), TPageClient::AsyncHeader());
  }
  THttpReply Submit(const std::string& control, const std::string& kind = "click",
                    const std::string& values = "", const std::vector<std::string>& params = {}) {
    THttpReply r = Send("POST", "/", FPage.Post(control, kind, values, false, params));
    Reload();
    return r;
  }
  // Sent with every request after the browser's own headers (forged forwarding headers).
  std::string Extra;
  // The device cookie's value; the browser keeps it beside its session.
  std::string Device;
  void Login(const std::string& name, const std::string& password) {
    ASSERT_EQ(Async("edName", "keyup", "edName=" + UrlEncode(name)).status, 200);
    ASSERT_EQ(Submit("btLogin", "click",
                     "edName=" + UrlEncode(name) + "&edPass=" + UrlEncode(password))
                  .status,
              303);
  }
  std::string Status() const { return Caption("lbStatus"); }
  std::string Caption(const std::string& id) const {
    std::smatch m;
    return std::regex_search(FHtml, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<")) ? m[1].str()
                                                                                      : "";
  }
  bool Hidden(const std::string& id) const {
    std::smatch m;
    if (!std::regex_search(FHtml, m, std::regex("<[a-z]+ [^>]*\\bid=\"" + id + "\"[^>]*>")))
      return true;
    return std::regex_search(m[0].str(), std::regex("\\shidden(\\s|>|=)"));
  }
  // The tree item of that name in a tree's page, for an "item" event.
  std::string TreeItem(const std::string& caption, const std::string& after) const {
    size_t from = FHtml.find(">" + after + "<");
    std::smatch m;
    std::string rest = from == std::string::npos ? std::string() : FHtml.substr(from);
    std::regex item("data-ks-item=\"([^\"]+)\"[^<]*(<[^>]*>[^<]*)*?<[^>]*>" + caption + "<");
    return std::regex_search(rest, m, item) ? m[1].str() : "";
  }

 private:
  // The client keeps one cookie, the session's; the device cookie travels beside it.
  THttpReply Send(const std::string& method, const std::string& target,
                  const std::string& body = "", const std::string& headers = "") {
    const std::string session = FClient.cookie;
    if (!Device.empty())
      FClient.cookie = (session.empty() ? "" : session + "; ") + "KSDEVICE=" + Device;
    THttpReply r = FClient.Request(method, target, body, headers + Extra);
    FClient.cookie = session;
    auto [from, to] = r.headers.equal_range("set-cookie");
    for (auto it = from; it != to; ++it) {
      const std::string pair = it->second.substr(0, it->second.find(';'));
      if (pair.rfind("KSDEVICE=", 0) == 0)
        Device = pair.substr(9);
      else if (FClient.cookie == session)
        FClient.cookie = pair;  // as the client itself does: the first other cookie
    }
    return r;
  }
  THttpClient FClient;
  TPageFields FPage;  // what the last page carries for its posts
  std::string FHtml;
};

// Polls until the condition holds or the seconds are over; the condition's last value.
template <class F>
bool Eventually(F f, int seconds = 20) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!f()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

class ClusterTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* uri = std::getenv("KS_PG_URI");
    if (!uri || !*uri) GTEST_SKIP() << "no PostgreSQL server (KS_PG_URI)";
    if (!HaveHaproxy()) GTEST_SKIP() << "haproxy is not installed";
    db::RegisterPostgresDriver();
    FAdminUri = uri;
    FName = "cluster_" + std::to_string(getpid());
    Admin("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
    Admin("CREATE DATABASE " + FName);
    Db = FAdminUri.substr(0, FAdminUri.rfind('/') + 1) + FName;
    Data = std::filesystem::temp_directory_path() / FName;
    std::filesystem::remove_all(Data);
  }
  void TearDown() override {
    FProxy.reset();
    for (auto& s : FServers) s.reset();
    if (!FName.empty()) Admin("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
    std::filesystem::remove_all(Data);
  }

  // Strangers fail on Account until its wait is at least this long (each failure after a wait
  // doubles the next), so that it still holds when a check runs, however slowly the machine
  // serves it.
  bool LockedFor(const std::string& account, int seconds) {
    for (int i = 0; i < 20; ++i) {
      TBrowser stranger(ProxyPort, i % 2 ? "s2" : "s1");
      stranger.Login(account, "guess");
      std::smatch m;
      const std::string status = stranger.Status();
      if (!std::regex_search(status, m, std::regex("try again in ([0-9]+) second"))) continue;
      const int left = std::stoi(m[1]);
      if (left >= seconds) return true;
      std::this_thread::sleep_for(std::chrono::seconds(left) + std::chrono::milliseconds(100));
    }
    return false;
  }

  void Admin(const std::string& sql) {
    db::TConnection c(nullptr);
    c.SetConnectionString(FAdminUri);
    c.ExecSQL(sql);
  }
  std::vector<std::string> DbArgs() const {
    return {"--security-db", Db, "--contacts-db", Db, "--data", Data.string()};
  }
  int Count(const std::string& table) {
    db::TConnection c(nullptr);
    c.SetConnectionString(Db);
    db::TQuery q(nullptr);
    q.SetConnection(&c);
    q.SetSQL("SELECT count(*) AS n FROM " + table);
    q.Open();
    return static_cast<int>(q.FieldByName("n")->AsInteger());
  }

  // Seeds the database, starts two servers and the proxy in front of them.
  void StartCluster(const std::vector<std::string>& serverArgs = {}) {
    int code = -1;
    std::vector<std::string> init = DbArgs();
    init.push_back("--init");
    std::string out = demotest::RunDemo(init, &code);
    ASSERT_EQ(code, 0) << out;
    for (int i = 0; i < 2; ++i) FPorts.push_back(FreePort());
    for (int i = 0; i < 2; ++i) StartServer(i, serverArgs);
    std::ifstream in(std::string(KS_DEPLOY_DIR) + "/haproxy.cfg");
    std::stringstream cfg;
    cfg << in.rdbuf();
    for (int i = 0; i < 2; ++i)
      cfg << "    server s" << i + 1 << " 127.0.0.1:" << FPorts[i] << " cookie s" << i + 1
          << "\n";
    std::string file = (Data / "haproxy.cfg").string();
    std::filesystem::create_directories(Data);
    std::ofstream(file) << cfg.str();
    ProxyPort = FreePort();
    FProxy = std::make_unique<TProcess>(
        std::vector<std::string>{"-f", file}, kHaproxy,
        std::vector<std::pair<std::string, std::string>>{
            {"KS_PROXY_BIND", "127.0.0.1:" + std::to_string(ProxyPort)}});
    // Up when both servers are: a new session lands on each in turn.
    ASSERT_TRUE(Eventually([&] {
      try {
        return TBrowser(ProxyPort, "s1").Server() == "s1" &&
               TBrowser(ProxyPort, "s2").Server() == "s2";
      } catch (const std::exception&) {
        return false;
      }
    })) << FProxy->Text();
  }
  void StartServer(int i, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = OwnDbArgs.count(i) ? OwnDbArgs[i] : DbArgs();
    for (const char* a : {"--port", "", "--trusted-proxy", "127.0.0.1"}) args.push_back(a);
    args[args.size() - 3] = std::to_string(FPorts[i]);
    args.insert(args.end(), extra.begin(), extra.end());
    if (FServers.size() <= static_cast<size_t>(i)) FServers.resize(i + 1);
    FServers[i] = std::make_unique<TProcess>(args, SECDEMO);
    FServers[i]->WaitFor("serving on http://127\\.0\\.0\\.1:([0-9]+)/");
  }
  THttpReply Direct(int i, const std::string& method, const std::string& path) {
    THttpClient c(FPorts[i]);
    return c.Request(method, path);
  }

  std::string Db;
  std::filesystem::path Data;
  // Database options of a server that has databases of its own, by index.
  std::map<int, std::vector<std::string>> OwnDbArgs;
  uint16_t ProxyPort = 0;
  std::vector<std::unique_ptr<TProcess>> FServers;
  std::vector<uint16_t> FPorts;
  std::unique_ptr<TProcess> FProxy;

 private:
  std::string FAdminUri, FName;
};

TEST_F(ClusterTest, ServersStartingAtOnceOnAnEmptyDatabaseLeaveOneSeed) {
  std::vector<std::unique_ptr<TProcess>> inits;
  std::vector<std::string> args = DbArgs();
  args.push_back("--init");
  for (int i = 0; i < 4; ++i) inits.push_back(std::make_unique<TProcess>(args, SECDEMO));
  int created = 0;
  for (auto& p : inits) {
    created += std::stoi(p->WaitFor("Demo databases in [^\\n]*\\(([0-9]) created\\)"));
    EXPECT_EQ(p->Stop(0), 0) << p->Text();
  }
  EXPECT_EQ(created, 2);
  EXPECT_EQ(Count("Users"), 3);
  EXPECT_EQ(Count("GroupMembers"), 4);
  EXPECT_EQ(Count("Permissions"), 9);  // the form policies and the sessions right
  EXPECT_EQ(Count("Contacts"), 20);
  // The passwords are stored as hashes, and the look-up indexes are there.
  EXPECT_EQ(Count("Users WHERE Password LIKE '$argon2id$%' OR LoginName = 'guest'"), 3);
  EXPECT_EQ(Count("pg_indexes WHERE indexdef LIKE '%lower((loginname COLLATE \"C\"))%'"), 1);
}

TEST_F(ClusterTest, SessionsStayOnTheirServerAndChangesReachTheOther) {
  StartCluster();
  // The health address answers without a session.
  THttpReply h = Direct(0, "GET", "/$/health");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.Header("set-cookie"), "");

  // New sessions are spread, and each keeps its server through login, key-ups and reloads.
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    TBrowser b(ProxyPort);
    std::string server = b.Server();
    seen.insert(server);
    // The login renews the id; the proxy names the server in the new cookie as well.
    const std::string before = b.Cookie();
    b.Login("user", "user");
    EXPECT_NE(b.Cookie(), before);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.Async("edName", "keyup", "edName=u").status, 200);
    EXPECT_EQ(b.Reload().status, 200);
    EXPECT_EQ(b.Status(), "logged in");
    EXPECT_EQ(b.Server(), server);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"s1", "s2"}));

  // A user logged in on s2 before an administrator on s1 withdraws his permission.
  TBrowser user(ProxyPort, "s2");
  user.Login("user", "user");
  ASSERT_FALSE(user.Hidden("btChangePassword")) << user.Html();
  TBrowser admin(ProxyPort, "s1");
  admin.Login("admin", "admin");
  ASSERT_EQ(admin.Async("btPermissions", "click").status, 200);
  admin.Reload();
  std::string item = admin.TreeItem("Password", "user");
  ASSERT_NE(item, "") << admin.Html();
  admin.Submit("tvUsers", web::wire::kKindItem, "", {web::wire::kParamItem + item});
  admin.Submit("btRemovePermission");
  EXPECT_NE(admin.TreeItem("Password", "user"), item);
  // The open session on s2 sees it within the refresh age, with nothing written through s2
  // meanwhile (a write there would make s2 look at once).
  EXPECT_TRUE(Eventually([&] {
    user.Reload();
    return user.Hidden("btChangePassword");
  }, 15));
  EXPECT_EQ(user.Status(), "logged in");
  // A login through s2 sees it too.
  TBrowser fresh(ProxyPort, "s2");
  fresh.Login("user", "user");
  EXPECT_TRUE(fresh.Hidden("btChangePassword"));
  EXPECT_EQ(user.Server(), "s2");
}

TEST_F(ClusterTest, ADeadServersUsersStartAfreshOnTheOtherAndNothingDoneIsLost) {
  StartCluster();
  TBrowser mover(ProxyPort, "s1"), stayer(ProxyPort, "s2");
  stayer.Login("admin", "admin");
  // A password changed on s1 just before it dies.
  mover.Login("user", "user");
  ASSERT_EQ(mover.Async("btChangePassword", "click").status, 200);
  mover.Reload();
  ASSERT_EQ(mover.Submit("btOK", "click",
                         "edCurrentPassword=user&edNewPassword=moved+to+the+other+one&edConfirmPassword=moved+to+the+other+one")
                .status,
            303);
  ASSERT_EQ(mover.Status(), "logged in") << mover.Html();

  FServers[0]->Stop(SIGKILL);
  // His next post is told to reload, and the reload is a fresh page on s2: no error.
  THttpReply r = mover.Async("edName", "keyup", "edName=x");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"reload":true})");
  EXPECT_EQ(mover.Reload().status, 200);
  EXPECT_EQ(mover.Status(), "not logged in");
  EXPECT_EQ(mover.Server(), "s2");
  // The session on s2 is untouched; the password changed on s1 holds there.
  EXPECT_EQ(stayer.Reload().status, 200);
  EXPECT_EQ(stayer.Status(), "logged in");
  mover.Login("user", "moved to the other one");
  EXPECT_EQ(mover.Status(), "logged in");
  TBrowser old(ProxyPort);
  old.Login("user", "user");
  EXPECT_EQ(old.Status(), "wrong password or username");

  // Restarted, s1 takes new sessions again.
  StartServer(0);
  EXPECT_TRUE(Eventually([&] { return TBrowser(ProxyPort).Server() == "s1"; }));
  TBrowser back(ProxyPort, "s1");
  back.Login("user", "moved to the other one");
  EXPECT_EQ(back.Status(), "logged in");
  EXPECT_EQ(back.Server(), "s1");
}

TEST_F(ClusterTest, ADrainingServerServesItsSessionsTakesNoNewOnesThenEnds) {
  StartCluster({"--drain-grace", "8"});
  TBrowser kept(ProxyPort, "s1");
  ASSERT_EQ(kept.Server(), "s1");
  kept.Login("user", "user");

  auto begin = Clock::now();
  // SIGTERM: the health address fails, new visitors are refused there and sent to s2.
  int exitCode = -2;
  std::thread term([&] { exitCode = FServers[0]->Stop(SIGTERM, 15); });
  ASSERT_TRUE(Eventually([&] { return Direct(0, "GET", "/$/health").status == 503; }, 5));
  EXPECT_EQ(Direct(0, "GET", "/").status, 503);
  // Once the proxy has seen the health address fail, every new session goes to s2.
  EXPECT_TRUE(Eventually([&] {
    for (int i = 0; i < 4; ++i)
      if (TBrowser(ProxyPort).Server() != "s2") return false;
    return true;
  }, 10));
  // The session there is served on until the grace period ends.
  EXPECT_EQ(kept.Reload().status, 200);
  EXPECT_EQ(kept.Status(), "logged in");
  EXPECT_EQ(kept.Server(), "s1");
  term.join();
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(FServers[0]->Text().find("Draining for up to 8 s"), std::string::npos)
      << FServers[0]->Text();
  EXPECT_GE(Clock::now() - begin, std::chrono::seconds(7));
  // Then its user starts afresh on s2.
  EXPECT_EQ(kept.Reload().status, 200);
  EXPECT_EQ(kept.Status(), "not logged in");
  EXPECT_EQ(kept.Server(), "s2");
}

TEST_F(ClusterTest, AServerThatLostItsDatabaseSaysSoAndServesAgainOnceItIsBack) {
  demotest::TOwnPostgres pg;
  if (pg.Uri().empty()) GTEST_SKIP() << "no PostgreSQL server installed";
  // s1 on a database server of this test's own, s2 on the shared one.
  const std::vector<std::string> own = {"--security-db", pg.Uri(), "--contacts-db", pg.Uri(),
                                        "--data", (Data / "own").string()};
  std::vector<std::string> init = own;
  init.push_back("--init");
  int code = -1;
  std::string out = demotest::RunDemo(init, &code);
  ASSERT_EQ(code, 0) << out;
  OwnDbArgs[0] = own;
  StartCluster();
  const std::string sentence = "The database cannot be reached; please try again in a moment.";
  const std::string pgPort =
      pg.Uri().substr(pg.Uri().rfind(':') + 1, pg.Uri().rfind('/') - pg.Uri().rfind(':') - 1);
  auto nav = [](TBrowser& b, const char* button) {
    return b.Async("IWDBNavigator1", "nav", "%24param=btn%3D" + std::string(button));
  };
  // What a person is told (an answer's alert, a whole error page) must not name the
  // database's host, port or driver.
  auto leaks = [&](std::string text) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex("\"alert\":\"([^\"]*)\""))) text = m[1];
    else if (text.starts_with("{")) return false;
    return text.find("127.0.0.1") != std::string::npos || text.find(pgPort) != std::string::npos ||
           text.find("PostgreSQL") != std::string::npos || text.find("connection") != std::string::npos;
  };
  TBrowser user(ProxyPort, "s1");
  user.Login("user", "user");
  ASSERT_EQ(user.Server(), "s1");

  // Logged-in users on s1 walk the customer rows all along.
  std::atomic<bool> stop{false};
  std::atomic<int> told{0}, leaked{0}, failed{0};
  std::vector<std::thread> load;
  for (int i = 0; i < 3; ++i)
    load.emplace_back([&] {
      try {
        TBrowser b(ProxyPort, "s1");
        b.Login("user", "user");
        for (int k = 0; !stop; ++k) {
          THttpReply r = nav(b, k % 2 ? "prior" : "next");
          if (r.body.find(sentence) != std::string::npos) ++told;
          if (leaks(r.body)) ++leaked;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      } catch (const std::exception&) {
        ++failed;
      }
    });
  auto health = [&] { return Direct(0, "GET", "/$/health").status; };
  EXPECT_EQ(health(), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(told, 0);

  pg.Stop();
  EXPECT_TRUE(Eventually([&] { return health() == 503; }, 5));
  EXPECT_EQ(Direct(0, "GET", "/$/alive").status, 200);
  // A logged-in user is told in a sentence.
  THttpReply r = nav(user, "next");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(sentence), std::string::npos) << r.body;
  EXPECT_FALSE(leaks(r.body)) << r.body;
  // A new visitor reaching s1 gets a page that loads again by itself.
  THttpReply page = Direct(0, "GET", "/");
  EXPECT_EQ(page.status, 503);
  EXPECT_NE(page.body.find("briefly unavailable"), std::string::npos) << page.body;
  EXPECT_NE(page.Header("refresh"), "");
  EXPECT_FALSE(leaks(page.body)) << page.body;
  // One line per distinct error per interval: the clicks are counted, not each written.
  EXPECT_TRUE(Eventually([&] { return FServers[0]->Text().find(" times in ") != std::string::npos; }, 15))
      << FServers[0]->Text();
  stop = true;
  for (auto& t : load) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(leaked, 0);
  // With s1 idle too, the proxy sends every new session to s2 (were s1 up, the least
  // connections would send every other one there).
  EXPECT_TRUE(Eventually([&] {
    for (int i = 0; i < 4; ++i)
      if (TBrowser(ProxyPort).Server() != "s2") return false;
    return true;
  }, 10));

  pg.Start();
  EXPECT_TRUE(Eventually([&] { return health() == 200; }, 5));
  EXPECT_TRUE(Eventually([&] { return nav(user, "next").body.find(sentence) == std::string::npos; }, 5));
  EXPECT_TRUE(Eventually([&] { return TBrowser(ProxyPort).Server() == "s1"; }, 10));

  const std::string log = FServers[0]->Text();
  int lines = 0, repeated = 0;
  std::istringstream in(log);
  const std::regex count("repeated ([0-9]+) times in");
  for (std::string line; std::getline(in, line);) {
    if (line.find("[error]") == std::string::npos) continue;
    ++lines;
    std::smatch m;
    if (std::regex_search(line, m, count)) repeated += std::stoi(m[1]);
  }
  EXPECT_GE(told, 100);
  EXPECT_LT(lines * 10, told.load()) << log;
  EXPECT_GT(repeated, told / 2) << log;
}

// Through the real proxy, forged forwarding headers are dropped before it adds its own: with a
// new forged address on every try, the address's count still fills and the logs show the
// address the proxy saw.
TEST_F(ClusterTest, ForgedForwardingHeadersMoveNeitherTheThrottleNorTheLogs) {
  StartCluster({"--access-log"});
  constexpr int kFreePerAddress = 20;  // the demo's limit
  std::vector<std::string> statuses;
  for (int i = 0; i <= kFreePerAddress + 1; ++i) {
    TBrowser b(ProxyPort, "s1");
    const std::string forged = "198.51.100." + std::to_string(i + 1);
    b.Extra = "X-Forwarded-For: " + forged + "\r\nForwarded: for=" + forged +
              "\r\nX-Forwarded-For: " + forged + "\r\n";
    // A name of its own each time, so only the address's count can stop the tries.
    b.Login("nobody" + std::to_string(i), "guess");
    statuses.push_back(b.Status());
  }
  for (int i = 0; i <= kFreePerAddress; ++i)
    EXPECT_EQ(statuses[i], "wrong password or username") << i;
  EXPECT_EQ(statuses.back().rfind("Too many failed logins", 0), 0u) << statuses.back();
  const std::string& log = FServers[0]->Text();
  EXPECT_NE(log.find("login refused: \"nobody0\" from 127.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("198.51.100."), std::string::npos) << log;
}

// Failures on two servers count in one table: the account gets the free tries of one server.
TEST_F(ClusterTest, TwoServersGiveAnAccountTheFreeTriesOfOne) {
  StartCluster();
  EXPECT_EQ(Count("LoginFailures"), 0);
  constexpr int kFreePerAccount = 5;  // the demo's limit
  // Every try is checked until the free ones are spent and one more fails...
  for (int i = 0; i <= kFreePerAccount; ++i) {
    TBrowser b(ProxyPort, i % 2 ? "s2" : "s1");
    ASSERT_EQ(b.Server(), i % 2 ? "s2" : "s1");
    b.Login("admin", "guess" + std::to_string(i));
    EXPECT_EQ(b.Status(), "wrong password or username") << i;
  }
  // ...then either server makes the account wait, even for the right password.
  ASSERT_TRUE(LockedFor("admin", 3));
  for (const char* server : {"s1", "s2"}) {
    TBrowser b(ProxyPort, server);
    b.Login("admin", "admin");
    EXPECT_EQ(b.Status().rfind("Too many failed logins", 0), 0u) << server << ": " << b.Status();
  }
}

// A browser that logged in to the account before keeps logging in, on either server, while
// strangers' failures make everyone else wait.
TEST_F(ClusterTest, TheOwnersBrowserLogsInWhileStrangersLockTheAccount) {
  StartCluster();
  TBrowser owner(ProxyPort, "s1");
  owner.Login("admin", "admin");
  ASSERT_EQ(owner.Status(), "logged in");
  ASSERT_EQ(owner.Device.size(), 96u) << owner.Device;
  owner.Submit("btLogout");
  for (int i = 0; i < 8; ++i) {
    TBrowser stranger(ProxyPort, i % 2 ? "s2" : "s1");
    stranger.Login("admin", "guess");
    EXPECT_TRUE(stranger.Device.empty());
  }
  ASSERT_TRUE(LockedFor("admin", 3));
  TBrowser fresh(ProxyPort, "s2");
  fresh.Login("admin", "admin");
  EXPECT_EQ(fresh.Status().rfind("Too many failed logins", 0), 0u) << fresh.Status();

  // The owner's cookie, made on s1, is good on s2 (one key file), and is renewed there.
  TBrowser back(ProxyPort, "s2");
  back.Device = owner.Device;
  back.Login("admin", "admin");
  EXPECT_EQ(back.Status(), "logged in");
  EXPECT_EQ(back.Server(), "s2");
  EXPECT_NE(back.Device, owner.Device);
  // A cookie with its signature changed is a stranger's.
  ASSERT_TRUE(LockedFor("admin", 3));
  TBrowser forger(ProxyPort, "s1");
  forger.Device = owner.Device;
  forger.Device.back() = forger.Device.back() == '0' ? '1' : '0';
  forger.Login("admin", "admin");
  EXPECT_EQ(forger.Status().rfind("Too many failed logins", 0), 0u) << forger.Status();
}

}  // namespace

namespace {

TEST_F(ClusterTest, AnAdministratorOnOneServerEndsASessionOnTheOther) {
  StartCluster();
  TBrowser user(ProxyPort, "s2");
  user.Login("user", "user");
  ASSERT_EQ(user.Status(), "logged in");
  TBrowser admin(ProxyPort, "s1");
  admin.Login("admin", "admin");
  ASSERT_EQ(admin.Async("btPermissions", "click").status, 200);
  admin.Reload();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      admin.Html(), m, std::regex("data-ks-item=\"(tvUsers[0-9]+)\"[^>]*>(?:<[^>]*>)*user</a>")))
      << admin.Html();
  const std::string item = m[1];
  admin.Submit("tvUsers", web::wire::kKindItem, "", {web::wire::kParamItem + item});
  // The session on s2, named by that server's port, from the address the proxy forwarded.
  const std::string s2 = ":" + std::to_string(FPorts[1]) + " from 127.0.0.1, since ";
  ASSERT_NE(admin.Html().find(s2), std::string::npos) << admin.Html();
  admin.Submit("rgSessionList", "click", "rgSessionList=0");
  EXPECT_EQ(admin.Submit("btEndSession", "click", "rgSessionList=0").status, 303);
  EXPECT_EQ(admin.Html().find(s2), std::string::npos);
  FServers[0]->WaitFor("session ended: \"user\" \"on [^\"]*:" + std::to_string(FPorts[1]) +
                       " from 127\\.0\\.0\\.1\" by \"admin\"");

  // The user's next request, on s2, gets the ended page; the administrator's own goes on.
  user.Reload();
  EXPECT_NE(user.Status(), "logged in");
  EXPECT_NE(user.Html().find("Your session has ended"), std::string::npos) << user.Html();
  EXPECT_EQ(user.Server(), "s2");
  admin.Reload();
  EXPECT_EQ(admin.Html().find("Your session has ended"), std::string::npos);
}

}  // namespace
