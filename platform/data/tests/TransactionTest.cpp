// SPDX-License-Identifier: MIT
// Transactions on every driver: what they keep, what they discard, and who sees what when.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "TestDb.h"
#include "platform/data/DB.h"

using namespace db;
using dbtest::TBackend;
using dbtest::TTestDb;

namespace {

class TransactionTest : public testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    Db = std::make_unique<TTestDb>(GetParam());
    if (!Db->Available()) GTEST_SKIP() << "KS_PG_URI is not set";
    Conn = Db->NewConnection(Owner.get());
    Db->Exec("CREATE TABLE \"Users\" (\"Id\" %ID%, \"UserName\" VARCHAR(50) NOT NULL UNIQUE)");
  }
  void TearDown() override {
    Owner.reset();
    Db.reset();
  }

  TTable* OpenUsers() {
    auto* t = new TTable(Owner.get());
    t->SetConnection(Conn);
    t->SetTableName("Users");
    t->Open();
    return t;
  }
  void Add(const std::string& name) { Db->Exec("INSERT INTO \"Users\" (\"UserName\") VALUES (?)", {name}); }
  static std::vector<std::string> Walk(TDataSet* ds) {
    std::vector<std::string> out;
    for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName("UserName")->AsString());
    return out;
  }
  // The names as a session on another thread, with a connection of its own, sees them.
  std::vector<std::string> SeenElsewhere() {
    return std::async(std::launch::async, [&] {
             cmp::TComponent owner(nullptr);
             TTable t(&owner);
             t.SetConnection(Db->NewConnection(&owner));
             t.SetTableName("Users");
             t.Open();
             return Walk(&t);
           })
        .get();
  }

  std::unique_ptr<cmp::TComponent> Owner = std::make_unique<cmp::TComponent>(nullptr);
  std::unique_ptr<TTestDb> Db;
  TConnection* Conn = nullptr;
};

using Names = std::vector<std::string>;

TEST_P(TransactionTest, CommitKeepsWhileRollbackAndAThrowDiscardAndNobodyElseSeesItMeanwhile) {
  enum TEnd { Commit, Rollback, Throw };
  for (TEnd end : {Commit, Rollback, Throw}) {
    SCOPED_TRACE(end);
    Db->Exec("DELETE FROM \"Users\"");
    Add("ann");
    TTable* users = OpenUsers();  // opened before: joins the transaction all the same
    try {
      TTransaction tx(*Conn);
      EXPECT_TRUE(tx.Active());
      Add("bob");  // through another connection component on the same database
      users->Append();
      users->FieldByName("UserName")->SetAsString("cy");
      users->Post();
      ASSERT_TRUE(users->Locate("UserName", "ann", loNone));
      users->Delete();
      EXPECT_EQ(Walk(users), (Names{"bob", "cy"}));  // this thread sees its own writes
      EXPECT_EQ(SeenElsewhere(), (Names{"ann"}));
      if (end == Commit) tx.Commit();
      if (end == Rollback) tx.Rollback();
      if (end == Throw) throw std::runtime_error("handler failed");
      EXPECT_FALSE(tx.Active());
    } catch (const std::runtime_error&) {
      EXPECT_EQ(end, Throw);
    }
    Names expected = end == Commit ? Names{"bob", "cy"} : Names{"ann"};
    EXPECT_EQ(Walk(users), expected);  // pages read inside are not served after it
    EXPECT_EQ(SeenElsewhere(), expected);
    users->Close();
  }
  // Another session can write again once the transaction ended.
  std::async(std::launch::async, [&] {
    cmp::TComponent owner(nullptr);
    Db->NewConnection(&owner)->ExecSQL("INSERT INTO \"Users\" (\"UserName\") VALUES ('dan')");
  }).get();
  EXPECT_EQ(Walk(OpenUsers()).back(), "dan");
}

TEST_P(TransactionTest, NestedTransactionsUndoOnlyTheirOwnStatements) {
  TTable* users = OpenUsers();
  {
    TTransaction outer(*Conn);
    Add("ann");
    {
      TTransaction inner(*Conn);
      Add("bob");
      inner.Rollback();
    }
    {
      TTransaction inner(*Conn);
      Add("cy");
      EXPECT_THROW(outer.Commit(), cmp::EDatabaseError);  // the inner one is still open
      EXPECT_TRUE(outer.Active());
      inner.Commit();
    }
    EXPECT_EQ(Walk(users), (Names{"ann", "cy"}));
    outer.Commit();
  }
  EXPECT_EQ(SeenElsewhere(), (Names{"ann", "cy"}));
  {
    TTransaction outer(*Conn);
    Add("dan");
    TTransaction inner(*Conn);
    Add("eve");
    inner.Commit();
    outer.Rollback();  // takes the committed inner one with it
  }
  EXPECT_EQ(Walk(users), (Names{"ann", "cy"}));
}

TEST_P(TransactionTest, AFailedStatementLetsTheTransactionOnlyRollBack) {
  Add("ann");
  TTable* users = OpenUsers();
  {
    TTransaction tx(*Conn);
    Add("bob");
    EXPECT_THROW(Add("ann"), cmp::EDatabaseError);  // unique
    try {
      tx.Commit();
      ADD_FAILURE() << "committed";
    } catch (const cmp::EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Cannot commit: a statement of the transaction failed, so it was rolled back");
    }
    EXPECT_FALSE(tx.Active());
    EXPECT_THROW(tx.Commit(), cmp::EDatabaseError);
  }
  EXPECT_EQ(Walk(users), (Names{"ann"}));
  // A failure inside a nested transaction that was rolled back spoils nothing outside it.
  {
    TTransaction tx(*Conn);
    Add("bob");
    {
      TTransaction inner(*Conn);
      EXPECT_THROW(Add("ann"), cmp::EDatabaseError);
    }
    tx.Commit();
  }
  EXPECT_EQ(SeenElsewhere(), (Names{"ann", "bob"}));
}

// Writes to tables no data set reads: placeholders in the driver's spelling, a '?' in a literal
// kept, and the write count (which makes every session reload) left alone unlike Write's.
TEST_P(TransactionTest, AWriteApartSpeaksTheDriversPlaceholdersAndLeavesTheWriteCount) {
  auto pool = TConnectionPool::ForConnectionString(Db->Uri());
  const uint64_t before = pool->WriteCount();
  pool->Apart(
      [](TDriverConnection& c) {
        return c.Execute(Sql(c, "INSERT INTO \"Users\" (\"UserName\") VALUES (?1 || '?')"),
                         {TVariant(std::string("ann"))});
      },
      false);
  EXPECT_EQ(pool->WriteCount(), before);
  pool->Write([](TDriverConnection& c) {
    return c.Execute(Sql(c, "INSERT INTO \"Users\" (\"UserName\") VALUES (?1)"),
                     {TVariant(std::string("bob"))});
  });
  EXPECT_GT(pool->WriteCount(), before);
  EXPECT_EQ(SeenElsewhere(), (Names{"ann?", "bob"}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, TransactionTest, testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         dbtest::BackendName);

}  // namespace
