// SPDX-License-Identifier: MIT
// Logged-in sessions across servers that share the security database: each server its own
// registry, one table. What one lists, the other ended; a server that stopped is ignored.
#include <gtest/gtest.h>

#include <map>

#include "SecFixture.h"
#include "platform/data/Connection.h"
#include "platform/web/LiveSessions.h"

namespace {

using web::TLiveSessions;

class LiveSessionsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Db = sectest::TTestDatabase::Create(GetParam());
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    db::TConnection c(nullptr);
    c.SetConnectionString(Db->ConnectionString());
    TLiveSessions::CreateTable(c);
    TLiveSessions::CreateTable(c);  // the migration may run again
    for (auto* s : {&A, &B}) s->SetStore(Db->ConnectionString());
    A.SetServerName("web1:8888");
    B.SetServerName("web2:8888");
  }
  std::unique_ptr<sectest::TTestDatabase> Db;
  TLiveSessions A, B;
};

TEST_P(LiveSessionsTest, AnotherServerListsAndEndsASessionItsOwnerThenRefuses) {
  const std::string first = A.LoggedIn("Guest", "203.0.113.5");
  const std::string second = A.LoggedIn("guest", "198.51.100.2");
  const std::string other = A.LoggedIn("admin", "127.0.0.1");
  const std::string onB = B.LoggedIn("GUEST", "192.0.2.1");

  std::map<std::string, web::TLiveSession> seen;
  for (auto& s : B.OfUser("guest")) seen[s.Key] = s;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[first].Server, "web1:8888");
  EXPECT_EQ(seen[first].Address, "203.0.113.5");
  EXPECT_EQ(seen[first].User, "Guest");
  EXPECT_FALSE(seen[first].Here);
  EXPECT_TRUE(seen[onB].Here);
  EXPECT_EQ(seen[onB].Server, "web2:8888");
  EXPECT_GT(seen[first].SinceMs, 0);

  EXPECT_TRUE(B.End(first));
  EXPECT_FALSE(B.End(first));
  EXPECT_FALSE(A.Touch(first));  // its next request: ended
  EXPECT_TRUE(A.Touch(second));
  EXPECT_TRUE(A.Touch(other));
  EXPECT_EQ(A.OfUser("guest").size(), 2u);

  // Ending one held here takes effect without the table.
  EXPECT_TRUE(B.End(onB));
  EXPECT_FALSE(B.Touch(onB));
  // A logout takes the row away.
  A.LoggedOut(second);
  EXPECT_TRUE(B.OfUser("guest").empty());
  EXPECT_EQ(B.OfUser("admin").size(), 1u);
}

TEST_P(LiveSessionsTest, AServerThatStoppedIsIgnoredAndOneThatRefreshesIsNot) {
  A.LoggedIn("carol", "203.0.113.9");
  B.LoggedIn("carol", "203.0.113.10");
  db::TConnection c(nullptr);
  c.SetConnectionString(Db->ConnectionString());
  // Both last seen long ago; only B is still running and refreshes.
  c.ExecSQL("UPDATE LiveSessions SET SeenAt = SeenAt - " +
            std::to_string(TLiveSessions::kStaleMs + 1000));
  B.Refresh();
  auto seen = A.OfUser("carol");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Address, "203.0.113.10");
}

INSTANTIATE_TEST_SUITE_P(Db, LiveSessionsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
