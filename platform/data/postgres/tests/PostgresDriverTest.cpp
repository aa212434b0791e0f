// SPDX-License-Identifier: MIT
// What only the PostgreSQL driver does: a server that goes away, tables without a primary
// key (and names the server folded to lower case), walks that read their next page ahead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/data/DB.h"
#include "platform/data/Driver.h"
#include "platform/data/postgres/PostgresDriver.h"

using namespace db;
using testing::HasSubstr;

namespace {

class PostgresDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterPostgresDriver();
    const char* env = std::getenv("KS_PG_URI");
    if (!env || !*env) GTEST_SKIP() << "KS_PG_URI is not set";
    Admin = env;
    Schema = "kspg_" + std::to_string(getpid()) + "_" + std::to_string(std::random_device()() % 100000);
    AdminConn = Connect(Admin);
    AdminConn->ExecSQL("CREATE SCHEMA " + Schema);
    Uri = Admin + (Admin.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + Schema +
          "&application_name=" + Schema;
    Conn = Connect(Uri);
  }
  void TearDown() override {
    // Data sets first: one left in the middle of a walk settles what it read ahead.
    for (TTable* t : Tables) delete t;
    if (AdminConn) AdminConn->ExecSQL("DROP SCHEMA " + Schema + " CASCADE");
    Owner.reset();
  }
  TConnection* Connect(const std::string& uri) {
    auto* c = new TConnection(Owner.get());
    c->SetConnectionString(uri);
    return c;
  }
  TTable* Table(const std::string& name) {
    auto* t = new TTable(Owner.get());
    t->SetConnection(Conn);
    t->SetTableName(name);
    Tables.push_back(t);
    return t;
  }
  // Table users of n rows, named user10001 on in key order. Padded rows make a walk's pages
  // reach their largest size (which then ask for the next as they come) within a few hundred
  // rows.
  static std::string Name(int i) { return "user" + std::to_string(10000 + i); }
  static constexpr int kWide = 2000;
  void FillUsers(int n, int padding = 0) {
    Conn->ExecSQL("CREATE TABLE users (id serial PRIMARY KEY, username text NOT NULL, pad text)");
    Conn->ExecSQL("INSERT INTO users (username, pad) SELECT 'user' || (10000 + i), repeat('x', " +
                  std::to_string(padding) + ") FROM generate_series(1, " + std::to_string(n) + ") i");
  }
  // Opens users and walks it to row n: past its first pages, with the next one asked for.
  TTable* WalkTo(int n) {
    TTable* t = Table("users");
    t->Open();
    for (int i = 1; i < n; ++i) t->Next();
    EXPECT_EQ(t->FieldByName("username")->AsString(), Name(n));
    return t;
  }
  // The names from the current row to the end.
  static std::vector<std::string> Rest(TTable* t) {
    std::vector<std::string> out;
    for (; !t->Eof(); t->Next()) out.push_back(t->FieldByName("username")->AsString());
    return out;
  }
  static std::vector<std::string> Names(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(Name(i));
    return out;
  }
  // A statement of another process, which waits at most 10 s for a lock.
  void ExecElsewhere(const std::string& sql) {
    AdminConn->ExecSQL("SET lock_timeout = '10s'; " + sql);
  }
  // Ends every server session of this test's connection string, as a server restart would.
  void KillSessions() {
    AdminConn->ExecSQL(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1", {Schema});
  }

  std::unique_ptr<cmp::TComponent> Owner = std::make_unique<cmp::TComponent>(nullptr);
  std::vector<TTable*> Tables;
  std::string Admin, Schema, Uri;
  TConnection* AdminConn = nullptr;
  TConnection* Conn = nullptr;
};

TEST_F(PostgresDriverTest, WorksAgainAfterTheServerDroppedItsSessions) {
  Conn->ExecSQL("CREATE TABLE users (id serial PRIMARY KEY, username text NOT NULL)");
  Conn->ExecSQL("INSERT INTO users (username) VALUES ('ann'), ('bob')");
  TTable* t = Table("Users");
  t->Open();
  KillSessions();
  // A read finds its pooled session gone and runs again on a new one.
  EXPECT_TRUE(t->Locate("UserName", "BOB", loCaseInsensitive));

  // A write is not repeated (it may have happened): it raises, and the next one works.
  t->Edit();
  t->FieldByName("username")->SetAsString("bobby");
  KillSessions();
  EXPECT_THROW(t->Post(), EConnectionLost);
  EXPECT_EQ(t->State(), dsEdit);
  t->Post();
  t->First();
  EXPECT_TRUE(t->Locate("username", "bobby", loNone));

  // Statements of the program's own are writes too.
  KillSessions();
  EXPECT_THROW(Conn->ExecSQL("UPDATE users SET username = 'b' WHERE id = 2"), EConnectionLost);
  EXPECT_EQ(Conn->ExecSQL("UPDATE users SET username = 'b' WHERE id = 2"), 1);
}

TEST_F(PostgresDriverTest, ALostConnectionEndsTheTransactionInsteadOfLeavingIt) {
  Conn->ExecSQL("CREATE TABLE users (id serial PRIMARY KEY, username text NOT NULL)");
  TTable* t = Table("users");
  t->Open();
  {
    TTransaction tx(*Conn);
    Conn->ExecSQL("INSERT INTO users (username) VALUES ('ann')");
    KillSessions();
    // Read again on a fresh connection, the walk would run outside the transaction.
    EXPECT_THROW(t->First(), EConnectionLost);
    EXPECT_THROW(tx.Commit(), cmp::EDatabaseError);
    EXPECT_FALSE(tx.Active());
  }
  TTransaction tx(*Conn);
  Conn->ExecSQL("INSERT INTO users (username) VALUES ('bob')");
  tx.Commit();
  t->First();
  EXPECT_EQ(t->FieldByName("username")->AsString(), "bob");
  EXPECT_EQ(Conn->Pool()->IdleCount(), 1u);  // the lost one is gone, the committed one kept
}

TEST_F(PostgresDriverTest, UnreachableServerRaisesAndLaterConnectsWork) {
  auto* bad = Connect("postgresql://postgres@127.0.0.1:1/postgres");
  auto* t = new TTable(Owner.get());
  t->SetConnection(bad);
  t->SetTableName("x");
  try {
    t->Open();
    FAIL();
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("PostgreSQL"));
  }
  EXPECT_NO_THROW(Conn->SetConnected(true));
}

TEST_F(PostgresDriverTest, TableWithoutPrimaryKeyIsWalkedAndEditedByRowIdentifier) {
  Conn->ExecSQL("CREATE TABLE access (username text, permission text)");
  for (auto [u, p] : {std::pair{"ann", "Read"}, {"bob", "Read"}, {"ann", "Write"}})
    Conn->ExecSQL("INSERT INTO access VALUES ($1, $2)", {u, p});
  TTable* t = Table("Access");
  t->Open();
  ASSERT_TRUE(t->Locate("Permission;UserName", {"READ", "BOB"}, loCaseInsensitive));
  t->Edit();
  t->FieldByName("Permission")->SetAsString("Admin");
  t->Post();  // the row moves on disk; the data set follows it
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "bob");
  t->Delete();
  std::vector<std::string> rows;
  for (t->First(); !t->Eof(); t->Next())
    rows.push_back(t->FieldByName("username")->AsString() + ":" + t->FieldByName("permission")->AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"ann:Read", "ann:Write"}));
}

TEST_F(PostgresDriverTest, CaseInsensitiveLocateDoesNotDependOnTheColumnsLocale) {
  // Lowering in a Turkish collation turns I into a dotless i.
  Conn->ExecSQL("CREATE TABLE u (id serial PRIMARY KEY, name text COLLATE \"tr-x-icu\")");
  Conn->ExecSQL("INSERT INTO u (name) VALUES ('ADMIN')");
  TTable* t = Table("u");
  t->Open();
  EXPECT_TRUE(t->Locate("name", "admin", loCaseInsensitive));
}

// A walk asks for its next page while it reads the current one; the connection holding it
// serves anybody else who needs it, and the walker then reads the page itself.
TEST_F(PostgresDriverTest, AWalkLeftHalfwayLeavesItsConnectionToOtherStatements) {
  FillUsers(3000, kWide);
  TTable* t = WalkTo(400);
  EXPECT_EQ(Conn->Pool()->IdleCount(), 1u);

  TTable* other = Table("users");
  other->Open();
  EXPECT_TRUE(other->Locate("username", Name(2500), loNone));
  EXPECT_EQ(Conn->ExecSQL("UPDATE users SET username = 'changed' WHERE id = 2000"), 1);
  EXPECT_EQ(Rest(other), Names(2500, 3000));

  std::vector<std::string> expected = Names(400, 3000);
  expected[2000 - 400] = "changed";
  EXPECT_EQ(Rest(t), expected);
  EXPECT_EQ(Conn->Pool()->IdleCount(), 1u);  // nobody needed a connection of his own
}

TEST_F(PostgresDriverTest, TwoWalksTakingTurnsEachSeeEveryRowOnce) {
  FillUsers(5000, kWide);
  TTable* a = Table("users");
  TTable* b = Table("users");
  a->Open();
  b->Open();
  std::vector<std::string> seenA, seenB;
  while (!a->Eof() || !b->Eof()) {
    for (auto [t, seen] : {std::pair{a, &seenA}, {b, &seenB}}) {
      if (t->Eof()) continue;
      seen->push_back(t->FieldByName("username")->AsString());
      t->Next();
    }
  }
  EXPECT_EQ(seenA, Names(1, 5000));
  EXPECT_EQ(seenB, Names(1, 5000));
}

TEST_F(PostgresDriverTest, APageReadAheadBeforeAnotherProcessWroteIsNotServedOnceOld) {
  FillUsers(3000, kWide);
  TTable* t = WalkTo(100);
  ExecElsewhere("UPDATE " + Schema + ".users SET username = 'changed' WHERE id = 500");  // in the page read ahead
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // longer than a page is served
  std::vector<std::string> expected = Names(100, 3000);
  expected[500 - 100] = "changed";
  EXPECT_EQ(Rest(t), expected);
}

// The server keeps no statement open for a walk that stopped: a table it read can be
// altered once the data set moved elsewhere, or once its page read ahead grew old.
TEST_F(PostgresDriverTest, AWalkThatStoppedHoldsNoLockOnItsTable) {
  FillUsers(20000, 500);  // pages larger than the network buffers hold
  {
    // A second idle connection, which statements take rather than the walker's.
    auto one = Conn->Pool()->Acquire();
    auto two = Conn->Pool()->Acquire();
  }
  TTable* t = WalkTo(10000);
  EXPECT_TRUE(t->Locate("username", Name(10), loNone));
  ExecElsewhere("ALTER TABLE " + Schema + ".users ADD COLUMN a integer");

  for (int i = 10; i < 10000; ++i) t->Next();
  EXPECT_EQ(t->FieldByName("username")->AsString(), Name(10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  Conn->ExecSQL("SELECT 1");  // any use of the pool settles what nobody will collect
  ExecElsewhere("ALTER TABLE " + Schema + ".users ADD COLUMN b integer");
  t->Close();
}

TEST_F(PostgresDriverTest, AWalkGoesOnAfterItsConnectionWasLost) {
  FillUsers(3000, kWide);
  TTable* t = WalkTo(400);
  KillSessions();
  EXPECT_EQ(Rest(t), Names(400, 3000));
}

TEST_F(PostgresDriverTest, ATableDroppedDuringAWalkRaisesAndTheConnectionServesOn) {
  FillUsers(3000, kWide);
  TTable* t = WalkTo(100);
  ExecElsewhere("DROP TABLE " + Schema + ".users");
  try {
    Rest(t);
    FAIL() << "the walk went on";
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot read table \"users\""));
  }
  FillUsers(20);
  t->Close();
  TTable* again = WalkTo(1);
  EXPECT_EQ(Rest(again), Names(1, 20));
  EXPECT_EQ(Conn->Pool()->IdleCount(), 1u);
}

TEST_F(PostgresDriverTest, AWalkInsideATransactionSeesItsOwnWrites) {
  FillUsers(3000);
  TTable* t = Table("users");
  t->Open();
  TTransaction tx(*Conn);
  Conn->ExecSQL("UPDATE users SET username = 'mine' WHERE id = 2999");
  std::vector<std::string> expected = Names(1, 3000);
  expected[2998] = "mine";
  t->First();
  EXPECT_EQ(Rest(t), expected);
  tx.Rollback();
}

}  // namespace
