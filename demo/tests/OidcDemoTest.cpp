// SPDX-License-Identifier: MIT
// Single sign-on in the started demo: its button, the redirect to the provider, the callback and
// what a login does, over a real HTTP client and a small provider on a loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "DemoProcess.h"
#include "TestIssuer.h"
#include "TestProvider.h"
#include "core/uOidc.h"
#include "platform/web/tests/PageClient.h"

using namespace demotest;
using sectest::TTestProvider;
using sectest::TTestSigner;
using webtest::THttpClient;
using webtest::THttpReply;
namespace fs = std::filesystem;

namespace {

std::string CaptionOf(const std::string& html, const std::string& id) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<"))) return {};
  return m[1];
}

bool HiddenIn(const std::string& html, const std::string& id) {
  std::smatch m;
  return std::regex_search(html, m, std::regex("<[a-z]+ [^>]*\\bid=\"" + id + "\"[^>]*>")) &&
         std::regex_search(std::string(m[0]), std::regex("\\shidden(\\s|>|=)"));
}

// The path and query of an address ("/$/oidc/callback?code=..." of "http://host/...").
std::string TargetOf(const std::string& url) {
  const size_t slash = url.find('/', url.find("://") + 3);
  return url.substr(slash);
}

class OidcDemoTest : public testing::Test {
 protected:
  void SetUp() override {
    data = fs::temp_directory_path() /
           ("secdemo-oidc-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data);
    fs::create_directories(data);
    std::ofstream(data / "client-secret") << "app-secret\n";
    Idp.SetJwks(TTestSigner::Jwks({&Key()}));
    Idp.Signer = &Key();
    Idp.Person = {{"sub", "p-7"},
                  {"preferred_username", "carol"},
                  {"name", "Carol Chen"},
                  {"groups", nlohmann::json::array({"Administrators"})}};
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(data);
  }
  void Start(const std::string& issuer) {
    server = std::make_unique<TDemoProcess>(
        (data / "db").string(),
        std::vector<std::string>{"--oidc-issuer", issuer, "--oidc-client-id", "app",
                                 "--oidc-client-secret-file", (data / "client-secret").string(),
                                 "--oidc-redirect-uri", "http://127.0.0.1:1/$/oidc/callback",
                                 "--oidc-name", "Example ID", "--oidc-timeout", "2",
                                 "--log-file", (data / "server.log").string()});
  }
  static const TTestSigner& Key() {
    static const TTestSigner k(TTestSigner::kEc, "demo-1");
    return k;
  }
  // Clicks the button and follows the provider's answer: the callback address it sends back to.
  std::string SignInAtProvider(webtest::TPageClient& b) {
    THttpReply click = b.Full("btOidcLogin", "click");
    EXPECT_EQ(click.status, 303) << click.body;
    const std::string to = click.Header("location");
    EXPECT_TRUE(to.starts_with(Idp.Issuer() + "/auth?")) << to;
    THttpClient idp(static_cast<uint16_t>(std::stoi(Idp.Issuer().substr(Idp.Issuer().rfind(':') + 1))));
    THttpReply auth = idp.Request("GET", TargetOf(to));
    EXPECT_EQ(auth.status, 302) << auth.body;
    return TargetOf(auth.Header("location"));
  }

  TTestProvider Idp;
  fs::path data;
  std::unique_ptr<TDemoProcess> server;
};

TEST_F(OidcDemoTest, TheProvidersPersonLogsInOnceAndIsKnownAfter) {
  Start(Idp.Issuer());
  webtest::TPageClient b(server->Port());
  ASSERT_EQ(b.Load().status, 200);
  EXPECT_EQ(CaptionOf(b.Html(), "btOidcLogin"), "Log in with Example ID");
  const std::string before = b.Http().cookie;
  const std::string callback = SignInAtProvider(b);
  ASSERT_TRUE(callback.starts_with("/$/oidc/callback?code=")) << callback;

  THttpReply back = b.Http().Request("GET", callback);
  EXPECT_EQ(back.status, 303) << back.body;
  EXPECT_EQ(back.Header("location"), "/");
  EXPECT_NE(b.Http().cookie, before);  // a login's new session id
  ASSERT_EQ(b.Load().status, 200);
  EXPECT_EQ(CaptionOf(b.Html(), "lbStatus"), "logged in");
  // The provider's group is the demo's: the administrator's buttons show.
  EXPECT_FALSE(HiddenIn(b.Html(), "btPermissions"));

  // The same answer again is refused and leaves nobody logged in.
  back = b.Http().Request("GET", callback);
  ASSERT_EQ(b.Load().status, 200);
  EXPECT_EQ(CaptionOf(b.Html(), "lbStatus"), sec::kOidcRefused);
  EXPECT_TRUE(HiddenIn(b.Html(), "btPermissions"));

  // A second sign-in finds the row the first made; the audit log says who and from where.
  back = b.Http().Request("GET", SignInAtProvider(b));
  ASSERT_EQ(b.Load().status, 200);
  EXPECT_EQ(CaptionOf(b.Html(), "lbStatus"), "logged in");
  server.reset();
  std::ifstream in(data / "server.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("user added from single sign-on: \"carol\" from 127.0.0.1"), std::string::npos)
      << log;
  EXPECT_NE(log.find("login accepted (single sign-on): \"carol\" from 127.0.0.1"),
            std::string::npos);
  EXPECT_EQ(log.find("app-secret"), std::string::npos);
}

TEST_F(OidcDemoTest, AnAnswerForAnotherSessionIsRefused) {
  Start(Idp.Issuer());
  webtest::TPageClient victim(server->Port()), attacker(server->Port());
  ASSERT_EQ(victim.Load().status, 200);
  ASSERT_EQ(attacker.Load().status, 200);
  // The attacker's own sign-in, its answer planted in the victim's browser.
  const std::string callback = SignInAtProvider(attacker);
  victim.Http().Request("GET", callback);
  ASSERT_EQ(victim.Load().status, 200);
  EXPECT_EQ(CaptionOf(victim.Html(), "lbStatus"), sec::kOidcRefused);
  EXPECT_TRUE(HiddenIn(victim.Html(), "btPermissions"));
  // Sent by another site with no cookie, the browser is asked to come again from our page.
  THttpClient fresh(server->Port());
  THttpReply bounce = fresh.Request("GET", callback, "", "Sec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(bounce.status, 200);
  EXPECT_NE(bounce.body.find("http-equiv=\"refresh\""), std::string::npos);
}

TEST_F(OidcDemoTest, AProviderThatIsDownLeavesLocalLoginsWorking) {
  Start("http://127.0.0.1:1");  // nothing listens there
  webtest::TPageClient b(server->Port());
  ASSERT_EQ(b.Load().status, 200);
  const auto began = std::chrono::steady_clock::now();
  THttpReply click = b.Full("btOidcLogin", "click");
  EXPECT_EQ(click.status, 303);
  EXPECT_EQ(click.Header("location"), "/");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  ASSERT_EQ(b.Load().status, 200);
  EXPECT_EQ(CaptionOf(b.Html(), "lbStatus"), sec::kOidcUnavailable);
  b.Async("edName", "keyup", "edName=admin");
  b.Full("btLogin", "click", "edName=admin&edPass=admin");
  ASSERT_EQ(b.Load().status, 200);
  EXPECT_EQ(CaptionOf(b.Html(), "lbStatus"), "logged in");
}

}  // namespace
