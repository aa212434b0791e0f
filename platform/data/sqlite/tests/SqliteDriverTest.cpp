// SPDX-License-Identifier: MIT
// What only the SQLite driver does: files, WAL, storage forms, several writers at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <thread>

#include "platform/data/DB.h"
#include "platform/data/Driver.h"
#include "platform/data/RowUpdate.h"
#include "platform/data/sqlite/SqliteDriver.h"

using namespace db;
using testing::HasSubstr;

namespace {

// Runs the SQLite driver on real files: every test gets an empty directory of its own, opens
// connections and tables on one database file there, and checks what the file or another
// connection then holds. Connect and Table hand out raw pointers that belong to Owner, so a test
// need not delete them. The mode suffix matters throughout, since the driver's Identity puts it in
// the pool key: the plain and the "?mode=rwc" spelling of one path get separate pools.
class SqliteDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterSqliteDriver();
    // The process id and the test's name keep test processes that run side by side out of each
    // other's files.
    Dir = std::filesystem::temp_directory_path() /
          ("kssqlite_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    // The components go first, so that no connection still has the database open when its
    // directory is removed.
    Owner.reset();
    std::filesystem::remove_all(Dir);
  }
  TConnection* Connect(const std::string& cs) {
    auto* c = new TConnection(Owner.get());
    c->SetConnectionString(cs);
    return c;
  }
  TTable* Table(TConnection* c, const std::string& name) {
    auto* t = new TTable(Owner.get());
    t->SetConnection(c);
    t->SetTableName(name);
    return t;
  }
  std::string Path() const { return (Dir / "db.sqlite").string(); }

  std::filesystem::path Dir;
  std::unique_ptr<cmp::TComponent> Owner = std::make_unique<cmp::TComponent>(nullptr);
};

TEST_F(SqliteDriverTest, MissingFileRaisesNamingItAndWorksOnceItExists) {
  // Without a suffix the mode is rw, which opens with SQLITE_OPEN_READWRITE but not
  // SQLITE_OPEN_CREATE, so a missing file is an error.
  TConnection* c = Connect("sqlite:" + Path());
  TTable* t = Table(c, "T");
  try {
    t->Open();
    FAIL();
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr(Path()));
  }
  EXPECT_FALSE(std::filesystem::exists(Path()));  // an existing file was meant: none is made
  Connect("sqlite:" + Path() + "?mode=rwc")->ExecSQL("CREATE TABLE T (Id INTEGER PRIMARY KEY, N TEXT)");
  t->Open();
  EXPECT_TRUE(t->IsEmpty());
}

TEST_F(SqliteDriverTest, FilesAreInWalModeAndStoreDatesAsTextAndBooleansAsIntegers) {
  TConnection* c = Connect("sqlite:" + Path() + "?mode=rwc");
  c->ExecSQL("CREATE TABLE T (Id INTEGER PRIMARY KEY, D DATE, TM TIME, DT DATETIME, B BOOLEAN)");
  TTable* t = Table(c, "T");
  t->Open();
  t->Append();
  // The value carries a time of day as well, but the DATE column is expected to store the date
  // part alone.
  t->FieldByName("D")->SetAsDateTime(cmp::EncodeDate(2025, 1, 31) + cmp::EncodeTime(8, 5, 0));
  t->FieldByName("TM")->SetAsDateTime(cmp::EncodeTime(8, 5, 0));
  t->FieldByName("DT")->SetAsDateTime(cmp::EncodeDate(2025, 1, 31) + cmp::EncodeTime(8, 5, 0));
  t->FieldByName("B")->SetAsBoolean(true);
  t->Post();

  auto* q = new TQuery(Owner.get());
  q->SetConnection(c);
  // typeof shows the storage class, which reading the fields through the driver would hide.
  q->SetSQL("SELECT typeof(D) || ':' || D, typeof(TM) || ':' || TM, typeof(DT) || ':' || DT, "
            "typeof(B) || ':' || B, (SELECT journal_mode FROM pragma_journal_mode) FROM T");
  q->Open();
  std::vector<std::string> got;
  for (int i = 0; i < q->FieldCount(); ++i) got.push_back(q->Fields(i)->AsString());
  EXPECT_EQ(got, (std::vector<std::string>{"text:2025-01-31", "text:08:05:00", "text:2025-01-31 08:05:00",
                                           "integer:1", "wal"}));
}

// Only a write that may be lost commits without waiting for the disk; every connection is
// back to full syncing afterwards, and a transaction's commit is never relaxed.
TEST_F(SqliteDriverTest, OnlyWritesThatMayBeLostCommitWithoutSyncing) {
  TConnection* c = Connect("sqlite:" + Path() + "?mode=rwc");
  c->ExecSQL("CREATE TABLE T (Id INTEGER PRIMARY KEY, N INTEGER)");
  c->ExecSQL("INSERT INTO T (N) VALUES (0)");
  TTable* t = Table(c, "T");
  t->Open();
  auto sync = [&] {
    auto* q = new TQuery(Owner.get());
    q->SetConnection(c);
    q->SetSQL("SELECT synchronous FROM pragma_synchronous");
    q->Open();
    const int64_t v = q->Fields(0)->AsInteger();
    delete q;
    return v;
  };
  EXPECT_EQ(sync(), 2);  // FULL
  // Each pass adds 1 to N, which starts at 0, hence the 2 at the end. The second pass runs inside
  // a transaction, where the driver's SetLastingCommits(false) returns without touching the
  // setting.
  for (bool inTransaction : {false, true}) {
    std::unique_ptr<TTransaction> tx;
    if (inTransaction) tx = std::make_unique<TTransaction>(*c);
    TRowUpdate u(*t);
    u.Increment("N").MayBeLostInPowerCut();
    EXPECT_TRUE(u.Execute());
    EXPECT_EQ(sync(), 2);
    if (tx) tx->Commit();
  }
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 2);
}

TEST_F(SqliteDriverTest, SpellingsOfOnePathShareAPool) {
  Connect("sqlite:" + Path() + "?mode=rwc")->ExecSQL("CREATE TABLE T (N TEXT)");
  auto a = Connect("sqlite:" + Path())->Pool();
  // weakly_canonical in Identity drops the "." step, so both spellings give the same pool key.
  auto b = Connect("sqlite:" + (Dir / "." / "db.sqlite").string())->Pool();
  EXPECT_EQ(a.get(), b.get());
}

// SQLite admits one writer at a time; the others wait up to the driver's busy timeout of 5000 ms.
// A wait that ran out would raise EDatabaseBusy, whose text would then show up in errors.
TEST_F(SqliteDriverTest, SessionsWriteTheSameFileAtOnce) {
  Connect("sqlite:" + Path() + "?mode=rwc")
      ->ExecSQL("CREATE TABLE Log (Id INTEGER PRIMARY KEY, Who TEXT NOT NULL, N INTEGER)");
  constexpr int kThreads = 6, kRows = 40;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each can write its own element without a lock.
  std::vector<std::string> errors(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it; what is captured by reference outlives
    // the threads, which are joined below.
    threads.emplace_back([&, i] {
      // An exception that left the thread's function would end the whole process, so its text is
      // kept for the main thread to check.
      try {
        cmp::TComponent owner(nullptr);
        auto* c = new TConnection(&owner);
        c->SetConnectionString("sqlite:" + Path());
        auto* t = new TTable(&owner);
        t->SetConnection(c);
        t->SetTableName("Log");
        t->Open();
        for (int n = 0; n < kRows; ++n) {
          t->Append();
          t->FieldByName("Who")->SetAsString("t" + std::to_string(i));
          t->FieldByName("N")->SetAsInteger(n);
          t->Post();
          // Stored as "t0" but sought as "T0", so each write is followed by a case-blind search
          // while other threads write.
          t->Locate("Who", "T" + std::to_string(i), loCaseInsensitive);
        }
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& e : errors) EXPECT_EQ(e, "");
  TTable* t = Table(Connect("sqlite:" + Path()), "Log");
  t->Open();
  int rows = 0;
  for (; !t->Eof(); t->Next()) ++rows;
  EXPECT_EQ(rows, kThreads * kRows);
}

TEST_F(SqliteDriverTest, RowsReadAheadExpireSoWritesOfOtherProcessesAreSeen) {
  // The "rwc" spelling has a pool of its own: its writes go unnoticed here, as another
  // process's would.
  TConnection* other = Connect("sqlite:" + Path() + "?mode=rwc");
  other->ExecSQL("CREATE TABLE T (Id INTEGER PRIMARY KEY, N TEXT)");
  for (const char* n : {"a", "b", "c"}) other->ExecSQL("INSERT INTO T (N) VALUES (?1)", {n});
  TTable* t = Table(Connect("sqlite:" + Path()), "T");
  t->Open();  // reads a, b and c
  other->ExecSQL("UPDATE T SET N = 'B' WHERE N = 'b'");
  // Must outlast the time for which rows read ahead are kept; after a shorter pause Next could
  // still serve the old b.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  t->Next();
  EXPECT_EQ(t->FieldByName("N")->AsString(), "B");
}

TEST_F(SqliteDriverTest, TablesWithoutRowidUseTheirPrimaryKey) {
  TConnection* c = Connect("sqlite:" + Path() + "?mode=rwc");
  c->ExecSQL("CREATE TABLE M (G TEXT, U TEXT, PRIMARY KEY (G, U)) WITHOUT ROWID");
  // Inserted out of key order, so the walk below gives ax, ay, bx only if it follows the primary
  // key.
  for (auto [g, u] : {std::pair{"b", "x"}, {"a", "y"}, {"a", "x"}}) c->ExecSQL("INSERT INTO M VALUES (?1, ?2)", {g, u});
  TTable* t = Table(c, "M");
  t->Open();
  std::vector<std::string> order;
  for (; !t->Eof(); t->Next()) order.push_back(t->FieldByName("G")->AsString() + t->FieldByName("U")->AsString());
  EXPECT_EQ(order, (std::vector<std::string>{"ax", "ay", "bx"}));
  // The columns are named in the reverse of the key's order; each value goes with the column at
  // its own position, so this finds the row a, y.
  ASSERT_TRUE(t->Locate("U;G", {"Y", "A"}, loCaseInsensitive));
  t->Delete();
  EXPECT_EQ(t->FieldByName("G")->AsString() + t->FieldByName("U")->AsString(), "bx");
}

// A table opened again after another connection changed it has its new shape.
TEST_F(SqliteDriverTest, TableOpenedAgainAfterASchemaChangeHasItsNewShape) {
  TConnection* c = Connect("sqlite:" + Path() + "?mode=rwc");
  c->ExecSQL("CREATE TABLE T (A TEXT)");
  c->ExecSQL("INSERT INTO T VALUES ('one')");
  TTable* t = Table(c, "T");
  t->Open();
  EXPECT_EQ(t->FieldCount(), 1);
  t->Close();
  TConnection* other = Connect("sqlite:" + Path() + "?mode=rw");  // a pool of its own
  other->ExecSQL("DROP TABLE T");
  other->ExecSQL("CREATE TABLE T (B TEXT, A TEXT)");
  other->ExecSQL("INSERT INTO T VALUES ('two', 'three')");
  t->Open();
  ASSERT_EQ(t->FieldCount(), 2);
  EXPECT_EQ(t->FieldByName("B")->AsString(), "two");
  EXPECT_EQ(t->FieldByName("A")->AsString(), "three");
  t->Close();
  c->ExecSQL("ALTER TABLE T ADD COLUMN C INTEGER");  // on the table's own connection
  t->Open();
  EXPECT_EQ(t->FieldCount(), 3);
}

}  // namespace
