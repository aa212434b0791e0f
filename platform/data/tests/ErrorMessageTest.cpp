// SPDX-License-Identifier: MIT
// The errors each driver raises when the database refuses or cannot serve a statement: their
// type, the table and column the engine names, and what a person is told of them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "TestDb.h"
#include "platform/data/DB.h"
#include "platform/data/Driver.h"
#include "platform/data/Errors.h"

using namespace db;
using dbtest::TBackend;
using dbtest::TTestDb;

namespace {

// A loopback port nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Carries only the driver parameter; the test builds its own database and tables, which have
// constraints made to be broken.
class ErrorMessageTest : public testing::TestWithParam<TBackend> {};

TEST_P(ErrorMessageTest, EachRefusalHasItsTypeThePlaceTheEngineNamesAndAShortSentence) {
  TTestDb db(GetParam());
  if (!db.Available()) GTEST_SKIP() << "KS_PG_URI is not set";
  const bool pg = GetParam() == TBackend::Postgres;
  db.Exec("CREATE TABLE \"Groups\" (\"GroupName\" VARCHAR(50) PRIMARY KEY)");
  db.Exec("CREATE TABLE \"Users\" (\"Id\" %ID%, \"LoginName\" VARCHAR(50) NOT NULL UNIQUE, "
          "\"Tries\" INTEGER CHECK (\"Tries\" < 3), "
          "\"GroupName\" VARCHAR(50) REFERENCES \"Groups\" (\"GroupName\"))");
  db.Exec("INSERT INTO \"Users\" (\"LoginName\") VALUES ('ann')");
  auto pool = TConnectionPool::ForConnectionString(db.Uri());
  // Held for the whole test: SQLite checks references only on a connection that asks it to.
  TConnectionPool::THandle c = pool->Acquire(), other = pool->Acquire();
  if (!pg) c->Execute("PRAGMA foreign_keys = ON", {});

  using TRun = std::function<void()>;
  auto sql = [&](const char* text) -> TRun { return [&c, text] { c->Execute(text, {}); }; };
  const struct {
    const char* what;
    TRun run;
    const std::type_info& type;
    const char* sqliteTable;  // what each engine names
    const char* pgTable;
    const char* column;  // PostgreSQL's; SQLite names none for a reference
    const char* message;
    bool sqlite = true, postgres = true;
  } cases[] = {
      {"not null", sql("INSERT INTO \"Users\" (\"LoginName\") VALUES (NULL)"),
       typeid(ENotNullViolation), "Users", "Users", "LoginName", "The login name must not be empty."},
      {"unique", sql("INSERT INTO \"Users\" (\"LoginName\") VALUES ('ann')"), typeid(EUniqueViolation),
       "Users", "Users", "LoginName", "Another entry already has this login name."},
      {"check", sql("UPDATE \"Users\" SET \"Tries\" = 5"), typeid(ECheckViolation), "", "Users", "",
       "The change could not be saved: a value is not allowed."},
      {"foreign key", sql("UPDATE \"Users\" SET \"GroupName\" = 'nobody'"),
       typeid(EForeignKeyViolation), "", "Users", "GroupName",
       "The change could not be saved: it refers to an entry that does not exist, or other "
       "entries still refer to it."},
      {"busy",
       [&] {
         // Another connection holds the write lock (SQLite) or the row (PostgreSQL) for longer
         // than this one waits.
         if (pg) {
           other->Execute("BEGIN", {});
           other->Execute("UPDATE \"Users\" SET \"Tries\" = 1", {});
           c->Execute("SET lock_timeout = '20ms'", {});
         } else {
           other->Execute("BEGIN IMMEDIATE", {});
           c->Execute("PRAGMA busy_timeout = 0", {});
         }
         c->Execute("UPDATE \"Users\" SET \"Tries\" = 2", {});
       },
       typeid(EDatabaseBusy), "", "", "", "The database is busy; please try again."},
      {"disk full",
       [&] {
         // The file may not grow: as a full disk, without filling one.
         c->Execute("PRAGMA max_page_count = 1", {});
         c->Execute("INSERT INTO \"Users\" (\"LoginName\") VALUES (hex(randomblob(100000)))", {});
       },
       // No cheap full disk on a server the tests share.
       typeid(EDiskFull), "", "", "", "The disk is full; nothing was saved.", true, false},
      {"connection lost",
       [&] {
         c->Execute("SET application_name = 'ks_lost_" + std::to_string(getpid()) + "'", {});
         other->Execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                        "WHERE application_name = 'ks_lost_" + std::to_string(getpid()) + "'",
                        {});
         c->Execute("SELECT 1", {});
       },
       typeid(EConnectionLost), "", "", "",
       "The database cannot be reached; please try again in a moment.", false},
  };
  for (const auto& k : cases) {
    if (!(pg ? k.postgres : k.sqlite)) continue;
    SCOPED_TRACE(k.what);
    try {
      k.run();
      ADD_FAILURE() << "no error";
    } catch (const cmp::EDatabaseError& e) {
      EXPECT_EQ(typeid(e), k.type) << e.what();
      EXPECT_EQ(e.Table(), pg ? k.pgTable : k.sqliteTable) << e.what();
      const bool sqliteNamesNone = !pg && k.type == typeid(EForeignKeyViolation);
      EXPECT_EQ(e.Column(), sqliteNamesNone ? "" : k.column) << e.what();
      EXPECT_EQ(UserMessage(e), k.message) << e.what();
      // The context a caller adds keeps the type and the place.
      try {
        RethrowWithContext("Post");
      } catch (const cmp::EDatabaseError& again) {
        EXPECT_EQ(typeid(again), k.type);
        EXPECT_EQ(again.Column(), e.Column());
        EXPECT_EQ(std::string(again.what()), "Post: " + std::string(e.what()));
      }
    }
    try {
      other->Execute("ROLLBACK", {});  // the busy case's lock
    } catch (const cmp::EDatabaseError&) {
    }
  }
}

TEST(ErrorMessage, AServerThatRefusesConnectionsCannotBeReached) {
  TTestDb db(TBackend::Postgres);
  if (!db.Available()) GTEST_SKIP() << "KS_PG_URI is not set";
  const std::string uri =
      "postgresql://postgres@127.0.0.1:" + std::to_string(ClosedPort()) + "/postgres";
  try {
    TConnectionPool::ForConnectionString(uri)->Acquire();
    ADD_FAILURE() << "connected";
  } catch (const EConnectionLost& e) {
    // Host and port are for the log only.
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(UserMessage(e), "The database cannot be reached; please try again in a moment.");
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ErrorMessageTest,
                         testing::Values(TBackend::Sqlite, TBackend::Postgres), dbtest::BackendName);

}  // namespace
