// SPDX-License-Identifier: MIT
// Logout tokens: what the claims must hold, and that a token is taken once across servers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "SecFixture.h"
#include "core/uOidcLogout.h"
#include "platform/data/Connection.h"

using namespace sec;
using nlohmann::json;

namespace {

// Checks logout tokens in two stages, both at a fixed time handed in as a parameter, so no result
// depends on the real clock. The claim tests start from one acceptable token and alter it:
// harmless changes must still pass, and each harmful one must be refused with a reason. The replay
// tests then offer accepted-style tokens to a store kept in a database table, where several
// servers have to agree that a token counts once.
constexpr int64_t kNow = 1800000000;

// Sets just the two values the token must match. The remaining rules, MaxAge among them, keep
// their defaults.
TvixLogoutRules Rules() {
  TvixLogoutRules r;
  r.Issuer = "https://id.example.org";
  r.ClientId = "crm";
  return r;
}

// Returns a fresh token per call, so a test can spoil its copy freely. It was issued 5 seconds
// before kNow and runs out 115 seconds after, inside both time checks.
json Good() {
  return {{"iss", "https://id.example.org"},
          {"aud", "crm"},
          {"iat", kNow - 5},
          {"exp", kNow + 115},
          {"jti", "j-1"},
          {"sub", "sub-7"},
          {"sid", "sid-3"},
          {"events", {{kBackchannelLogoutEvent, json::object()}}}};
}

TEST(LogoutClaimsTest, AGoodTokenNamesItsPersonAndSession) {
  const json header = {{"alg", "RS256"}, {"typ", "logout+jwt"}};
  TvixLogoutCheck c = CheckLogoutClaims(header, Good(), Rules(), kNow);
  ASSERT_TRUE(c.Accepted) << c.Detail;
  EXPECT_EQ(c.Token.Subject, "sub-7");
  EXPECT_EQ(c.Token.Sid, "sid-3");
  EXPECT_EQ(c.Token.Jti, "j-1");
  // Remembered at least as long as a copy could still pass the age check.
  EXPECT_GE(c.Token.ExpiresAt, kNow - 5 + Rules().MaxAge.count());

  // sid alone, sub alone, aud as a list, no exp, no typ: all fine.
  json sidOnly = Good();
  sidOnly.erase("sub");
  sidOnly.erase("exp");
  sidOnly["aud"] = json::array({"other", "crm"});
  EXPECT_TRUE(CheckLogoutClaims(json::object(), sidOnly, Rules(), kNow).Accepted);
  json subOnly = Good();
  subOnly.erase("sid");
  EXPECT_TRUE(CheckLogoutClaims(json::object(), subOnly, Rules(), kNow).Accepted);
}

TEST(LogoutClaimsTest, RefusesWhatIsNotALogoutTokenForUs) {
  struct TCase {
    const char* what;
    // Gets the header and the claims by reference and breaks one of them in place.
    std::function<void(json& header, json& claims)> spoil;
  };
  // Each case should fail for the reason it names. The token issued long ago gets an exp still
  // ahead, so its age refuses it, and the sub of another type loses its sid, so no valid name is
  // left to carry it.
  const TCase cases[] = {
      {"another issuer", [](json&, json& c) { c["iss"] = "https://evil.example.org"; }},
      {"no issuer", [](json&, json& c) { c.erase("iss"); }},
      {"another audience", [](json&, json& c) { c["aud"] = "other"; }},
      {"audience list without us", [](json&, json& c) { c["aud"] = json::array({"a", "b"}); }},
      {"no audience", [](json&, json& c) { c.erase("aud"); }},
      {"no iat", [](json&, json& c) { c.erase("iat"); }},
      {"iat in the future", [](json&, json& c) { c["iat"] = kNow + 600; }},
      {"issued long ago", [](json&, json& c) { c["iat"] = kNow - 3600; c["exp"] = kNow + 60; }},
      {"expired", [](json&, json& c) { c["exp"] = kNow - 300; }},
      {"exp not a number", [](json&, json& c) { c["exp"] = "soon"; }},
      {"no events", [](json&, json& c) { c.erase("events"); }},
      {"another event", [](json&, json& c) { c["events"] = {{"urn:other", json::object()}}; }},
      {"event not an object",
       [](json&, json& c) { c["events"] = {{kBackchannelLogoutEvent, "yes"}}; }},
      {"a nonce (an ID token)", [](json&, json& c) { c["nonce"] = "n"; }},
      {"neither sub nor sid", [](json&, json& c) { c.erase("sub"); c.erase("sid"); }},
      {"sub of another type", [](json&, json& c) { c.erase("sid"); c["sub"] = 7; }},
      {"no jti", [](json&, json& c) { c.erase("jti"); }},
      {"another typ", [](json& h, json&) { h["typ"] = "at+jwt"; }},
  };
  for (const TCase& t : cases) {
    json header = {{"alg", "RS256"}}, claims = Good();
    t.spoil(header, claims);
    TvixLogoutCheck c = CheckLogoutClaims(header, claims, Rules(), kNow);
    EXPECT_FALSE(c.Accepted) << t.what;
    EXPECT_FALSE(c.Detail.empty()) << t.what;
  }
  // Claims that are a list instead of an object have to be refused too, not raise an error.
  EXPECT_FALSE(CheckLogoutClaims(json::object(), json::array(), Rules(), kNow).Accepted);
}

class LogoutReplayTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Db = sectest::TTestDatabase::Create(GetParam());
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    db::TConnection c(nullptr);
    c.SetConnectionString(Db->ConnectionString());
    TvixLogoutReplay::CreateTable(c);
    // A second call on an existing table must do no harm.
    TvixLogoutReplay::CreateTable(c);  // each start runs it again
  }
  std::unique_ptr<sectest::TTestDatabase> Db;
};

TEST_P(LogoutReplayTest, ATokenIsTakenOnceByAllServersTogether) {
  TvixLogoutToken t{"https://id.example.org", "sub-7", "", "j-1", kNow + 600};
  // Two servers on one table, offered the same token at the same moment.
  TvixLogoutReplay s1(Db->ConnectionString()), s2(Db->ConnectionString());
  // Adds up over the threads, so it has to be atomic; more than 1 at the end means two callers
  // both believed they were first.
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  // Odd numbers go to s1 and even ones to s2, four threads each, so the race runs within a server
  // as well as between the two.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { taken += (i % 2 ? s1 : s2).FirstUse(t, kNow) ? 1 : 0; });
  for (auto& th : threads) th.join();
  EXPECT_EQ(taken, 1);
  // Ten seconds on, the record is still held, as the token expires at kNow + 600.
  EXPECT_FALSE(s1.FirstUse(t, kNow + 10));

  // The same jti from another issuer is another token; an expired record is forgotten.
  TvixLogoutToken other = t;
  other.Issuer = "https://other.example.org";
  EXPECT_TRUE(s2.FirstUse(other, kNow));
  // Expires at kNow + 1, so the second use at kNow is refused, while at kNow + 5 the record no
  // longer counts and the same jti is taken again.
  TvixLogoutToken brief{"https://id.example.org", "sub-7", "", "j-2", kNow + 1};
  EXPECT_TRUE(s1.FirstUse(brief, kNow));
  EXPECT_FALSE(s1.FirstUse(brief, kNow));
  EXPECT_TRUE(s1.FirstUse(brief, kNow + 5));
}

INSTANTIATE_TEST_SUITE_P(Db, LogoutReplayTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
