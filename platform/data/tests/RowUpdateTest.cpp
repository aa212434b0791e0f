// SPDX-License-Identifier: MIT
// Updates of the current row that the database decides, run on every driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestDb.h"
#include "platform/data/DB.h"

using namespace db;
using dbtest::TBackend;
using dbtest::TTestDb;
using testing::HasSubstr;

namespace {

// Runs TRowUpdate against a small Users table on each backend. SetUp leaves T open on bob's row,
// and the tests mix updates made through T with plain SQL sent through Db, which has a connection
// component of its own, so the row can change without T knowing. Bob() then reads what T holds
// after the update.
class RowUpdateTest : public testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    Db = std::make_unique<TTestDb>(GetParam());
    if (!Db->Available()) GTEST_SKIP() << "KS_PG_URI is not set";
    // The CHECK lets AccessCount reach 2 at most, which gives the last test a write that the
    // database itself refuses. The inserts leave the column out, so it starts as null.
    Db->Exec(
        "CREATE TABLE \"Users\" (\"Id\" %ID%, \"UserName\" VARCHAR(50), \"Password\" TEXT, "
        "\"AccessCount\" INTEGER CHECK (\"AccessCount\" < 3), \"LastAccess\" DATE)");
    Db->Exec("INSERT INTO \"Users\" (\"UserName\", \"Password\") VALUES ('ann', 'old'), "
             "('bob', 'old')");
    T = new TTable(Owner.get());
    T->SetConnection(Db->NewConnection(Owner.get()));
    T->SetTableName("Users");
    T->Open();
    ASSERT_TRUE(T->Locate("UserName", TVariant(std::string("bob")), loNone));
  }
  void TearDown() override {
    // Deletes T and its connection before Db removes the database they are open on.
    Owner.reset();
    Db.reset();
  }
  // Reads the row T stands on, which is bob's only until a test moves T.
  std::string Bob(const char* column) {
    return T->FieldByName(column)->AsString();
  }

  std::unique_ptr<cmp::TComponent> Owner = std::make_unique<cmp::TComponent>(nullptr);
  std::unique_ptr<TTestDb> Db;
  TTable* T = nullptr;
};

TEST_P(RowUpdateTest, IncrementsWhatTheRowHoldsWhenTheStatementRuns) {
  EXPECT_TRUE(TRowUpdate(*T).Increment("AccessCount").Execute());  // null counts as 0
  EXPECT_EQ(Bob("AccessCount"), "1");  // the data set reads the row again
  // Another session's write, unseen by this data set, is added to rather than overwritten.
  Db->Exec("UPDATE \"Users\" SET \"AccessCount\" = 1 WHERE \"UserName\" = 'bob'");
  // The other session's 1 plus 1 makes 2. The .75 in the date value is 18:00, which the DATE
  // column does not keep.
  EXPECT_TRUE(TRowUpdate(*T).Increment("AccessCount").SetDateTime("LastAccess", 46000.75).Execute());
  EXPECT_EQ(Bob("AccessCount"), "2");
  EXPECT_EQ(Bob("LastAccess"), "2025-12-09");
  T->First();
  EXPECT_EQ(Bob("AccessCount"), "");  // ann's row is untouched
}

TEST_P(RowUpdateTest, WritesOnlyWhileTheExpectedValueHolds) {
  const TVariant old = std::string("old");
  EXPECT_TRUE(TRowUpdate(*T).Set("Password", std::string("new")).WhereUnchanged("Password", old).Execute());
  EXPECT_EQ(Bob("Password"), "new");
  // The row holds "new" by now, so the expected "old" no longer matches: Execute reports false
  // instead of raising, and writes nothing.
  EXPECT_FALSE(TRowUpdate(*T).Set("Password", std::string("newer")).WhereUnchanged("Password", old).Execute());
  EXPECT_EQ(Bob("Password"), "new");
  Db->Exec("UPDATE \"Users\" SET \"Password\" = NULL WHERE \"UserName\" = 'bob'");
  // An empty variant expects null. A plain SQL comparison with NULL is not true even for a null
  // column, so this needs a match of its own.
  EXPECT_TRUE(TRowUpdate(*T).Set("Password", std::string("set")).WhereUnchanged("Password", TVariant{}).Execute());
  EXPECT_EQ(Bob("Password"), "set");
}

TEST_P(RowUpdateTest, MissingColumnsAndRefusedWritesRaise) {
  try {
    // The unknown column raises here already, without Execute.
    TRowUpdate(*T).Increment("NoSuchCount");
    ADD_FAILURE() << "no error";
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("NoSuchCount"));
    EXPECT_THAT(e.what(), HasSubstr("Users"));
  }
  // 2 + 1 breaks the CHECK of less than 3.
  Db->Exec("UPDATE \"Users\" SET \"AccessCount\" = 2");
  EXPECT_THROW(TRowUpdate(*T).Increment("AccessCount").Execute(), cmp::EDatabaseError);
  EXPECT_EQ(T->State(), dsBrowse);
  T->Refresh();
  EXPECT_EQ(Bob("AccessCount"), "2");
  T->Edit();
  EXPECT_THROW(TRowUpdate(*T).Increment("AccessCount").Execute(), cmp::EDatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RowUpdateTest, testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         dbtest::BackendName);

}  // namespace
