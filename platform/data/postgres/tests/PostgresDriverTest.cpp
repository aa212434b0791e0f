// What only the PostgreSQL driver does: a server that goes away, tables without a primary
// key (and names the server folded to lower case).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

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
    return t;
  }
  // Ends every server session of this test's connection string, as a server restart would.
  void KillSessions() {
    AdminConn->ExecSQL(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1", {Schema});
  }

  std::unique_ptr<cmp::TComponent> Owner = std::make_unique<cmp::TComponent>(nullptr);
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

}  // namespace
