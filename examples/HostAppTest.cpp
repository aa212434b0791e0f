// SPDX-License-Identifier: MIT
// The example host over HTTP, started by test-hostapp (which names its port in HOSTAPP_PORT):
// a login, the policy it releases, a logout, and a new session id at each change of who is
// logged in, though the host's code renews nothing itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "platform/web/tests/PageClient.h"

using webtest::TPageClient;

namespace {

uint16_t Port() {
  const char* port = std::getenv("HOSTAPP_PORT");
  return port ? static_cast<uint16_t>(std::atoi(port)) : 0;
}

bool ShowsSalaries(const std::string& html) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("<[a-z]+ [^>]*\\bid=\"pnSalaries\"[^>]*>")))
    return false;
  return !std::regex_search(m[0].str(), std::regex("\\shidden(\\s|>|=)"));
}

class HostAppTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Port(), 0) << "HOSTAPP_PORT names no port"; }

  // A full click from the page as it is now, then the page it leads to.
  void Click(TPageClient& b, const std::string& control, const std::string& values = "") {
    ASSERT_EQ(b.Load().status, 200);
    EXPECT_EQ(b.Full(control, "click", values).status, 303) << control;
    ASSERT_EQ(b.Load().status, 200);
  }
};

TEST_F(HostAppTest, EachLoginReleasesItsUsersPolicyAndLogoutPutsItBack) {
  TPageClient b(Port());
  ASSERT_EQ(b.Load().status, 200);
  EXPECT_FALSE(ShowsSalaries(b.Html()));
  Click(b, "btLogin", "edName=bob&edPass=bob-secret");
  EXPECT_NE(b.Html().find("logged in as bob"), std::string::npos);
  EXPECT_FALSE(ShowsSalaries(b.Html()));
  Click(b, "btLogout");
  Click(b, "btLogin", "edName=alice&edPass=alice-secret");
  EXPECT_NE(b.Html().find("logged in as alice"), std::string::npos);
  EXPECT_TRUE(ShowsSalaries(b.Html()));
  Click(b, "btLogout");
  EXPECT_NE(b.Html().find("logged out"), std::string::npos);
  EXPECT_FALSE(ShowsSalaries(b.Html()));
}

TEST_F(HostAppTest, LoginAndLogoutEachGiveANewSessionIdAndTheOldOneIsDead) {
  TPageClient b(Port());
  ASSERT_EQ(b.Load().status, 200);
  const std::string planted = b.Cookie();
  ASSERT_FALSE(planted.empty());
  Click(b, "btLogin", "edName=alice&edPass=alice-secret");
  ASSERT_NE(b.Html().find("logged in as alice"), std::string::npos);
  const std::string loggedIn = b.Cookie();
  EXPECT_NE(loggedIn, planted);
  Click(b, "btLogout");
  EXPECT_NE(b.Cookie(), loggedIn);
  // Whoever holds an id from before finds a fresh session, not alice's.
  for (const std::string& old : {planted, loggedIn}) {
    TPageClient other(Port());
    other.Cookie() = old;
    ASSERT_EQ(other.Load().status, 200);
    EXPECT_NE(other.Cookie(), old);
    EXPECT_EQ(other.Html().find("logged in as"), std::string::npos);
  }
}

}  // namespace
