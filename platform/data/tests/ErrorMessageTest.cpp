// What a person is told when the database refuses a change, from each driver's real errors.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "TestDb.h"
#include "platform/data/DB.h"
#include "platform/data/Errors.h"

using namespace db;
using dbtest::TBackend;
using dbtest::TTestDb;

namespace {

// Carries only the driver parameter; the test builds its own database and tables, which have
// constraints made to be broken.
class ErrorMessageTest : public testing::TestWithParam<TBackend> {};

TEST_P(ErrorMessageTest, RefusedWritesGetAShortSentenceWithoutTheSchema) {
  TTestDb db(GetParam());
  if (!db.Available()) GTEST_SKIP() << "KS_PG_URI is not set";
  // Groups has to exist before Users, whose GroupName refers to it.
  db.Exec("CREATE TABLE \"Groups\" (\"GroupName\" VARCHAR(50) PRIMARY KEY)");
  db.Exec("CREATE TABLE \"Users\" (\"Id\" %ID%, \"LoginName\" VARCHAR(50) NOT NULL UNIQUE, "
          "\"Tries\" INTEGER CHECK (\"Tries\" < 3), "
          "\"GroupName\" VARCHAR(50) REFERENCES \"Groups\" (\"GroupName\"))");
  // The later cases need this row: the second insert collides with its name, and the update needs
  // a row on which Tries = 5 can break the check Tries < 3.
  db.Exec("INSERT INTO \"Users\" (\"LoginName\") VALUES ('ann')");
  cmp::TComponent owner(nullptr);
  TConnection* conn = db.NewConnection(&owner);
  // The column appears in the messages as words, "login name" for LoginName, and without its
  // table. The failed check names no column at all.
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"INSERT INTO \"Users\" (\"LoginName\") VALUES (NULL)", "The login name must not be empty."},
      {"INSERT INTO \"Users\" (\"LoginName\") VALUES ('ann')",
       "Another entry already has this login name."},
      {"UPDATE \"Users\" SET \"Tries\" = 5", "The change could not be saved: a value is not allowed."},
  };
  // Copied into a vector because the list grows by one case on PostgreSQL.
  std::vector<std::pair<const char*, const char*>> all;
  for (const auto& c : cases) all.emplace_back(c.sql, c.message);
  // SQLite checks references only when a connection asks it to.
  if (GetParam() == TBackend::Postgres)
    all.emplace_back("UPDATE \"Users\" SET \"GroupName\" = 'nobody'",
                     "The change could not be saved: it refers to an entry that does not exist, "
                     "or other entries still refer to it.");
  for (const auto& [sql, message] : all) {
    try {
      conn->ExecSQL(sql);
      // Records the failure without leaving the test, so the remaining statements are still tried.
      ADD_FAILURE() << "no error: " << sql;
    } catch (const cmp::EDatabaseError& e) {
      EXPECT_EQ(UserMessage(e), message) << e.what();
      // The context a caller adds keeps the kind.
      try {
        // Must be called inside the handler, as it rethrows the exception being handled. The added
        // context may change what(), but the sentence for the user has to stay the same.
        RethrowWithContext("Post");
      } catch (const cmp::EDatabaseError& again) {
        EXPECT_EQ(UserMessage(again), message) << again.what();
      }
    }
  }
  // Built by hand, since a lost connection is hard to provoke; the driver's own text must not
  // reach the user.
  EXPECT_EQ(UserMessage(EConnectionLost("server closed the connection unexpectedly")),
            "The database cannot be reached at the moment; please try again.");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ErrorMessageTest,
                         testing::Values(TBackend::Sqlite, TBackend::Postgres), dbtest::BackendName);

}  // namespace
