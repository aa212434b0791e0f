// SPDX-License-Identifier: MIT
// A change of who is logged in, told by a component of a session's form: the session's side of
// it, done by the web layer for every host.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/components/Identity.h"
#include "platform/data/DB.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/AppForm.h"
#include "platform/web/SessionDriver.h"

using namespace web;
namespace fs = std::filesystem;

namespace {

class SessionIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    db::RegisterSqliteDriver();
    dir =
        fs::temp_directory_path() / ("ksweb-identity-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    main = new TIWAppForm(nullptr);
    main->Show();
    manager = new cmp::TComponent(main);  // stands for a security manager on the form
  }
  void TearDown() override { fs::remove_all(dir); }

  // A table of one row ("ann") on the form.
  db::TTable* Table(cmp::TComponent* owner) {
    auto* conn = new db::TConnection(owner);
    conn->SetConnectionString("sqlite:" + (dir / "t.db").string() + "?mode=rwc");
    conn->ExecSQL("CREATE TABLE IF NOT EXISTS T (id INTEGER PRIMARY KEY, name TEXT)");
    conn->ExecSQL("DELETE FROM T");
    conn->ExecSQL("INSERT INTO T (name) VALUES ('ann')");
    auto* t = new db::TTable(owner);
    t->SetConnection(conn);
    t->SetTableName("T");
    t->Open();
    return t;
  }

  fs::path dir;
  TSessionDriver session;
  TIWApplication& app = session.App();
  TIWAppForm* main = nullptr;
  cmp::TComponent* manager = nullptr;
};

TEST_F(SessionIdentityTest, AChangeRenewsTheIdAndTokensAndCancelsEveryFormsPendingEdits) {
  db::TTable* edited = Table(main);
  edited->Edit();
  edited->FieldByName("name")->SetAsString("left unsaved");
  // An edit form over the host form, with a row being added, owned one level down.
  auto* dialog = new TIWAppForm(nullptr);
  db::TTable* inserting = Table(new cmp::TComponent(dialog));
  inserting->Append();
  dialog->Show();
  const std::string oldId = app.SessionID(), oldToken = main->Token();

  cmp::NotifyIdentityChanging(*manager);
  EXPECT_TRUE(app.RenewIdRequested());
  EXPECT_EQ(edited->State(), db::dsBrowse);
  EXPECT_EQ(inserting->State(), db::dsBrowse);
  edited->First();
  EXPECT_EQ(edited->FieldByName("name")->AsString(), "ann");
  // What the server does once the request is over.
  app.Renewed("fedcba9876543210fedcba9876543210");
  EXPECT_NE(app.SessionID(), oldId);
  EXPECT_NE(main->Token(), oldToken);
}

TEST_F(SessionIdentityTest, TheComponentLearnsTheClientOfTheRequestItServes) {
  app.SetClient({"203.0.113.9", true});
  EXPECT_EQ(cmp::IdentityClient(*manager), (cmp::TClientInfo{"203.0.113.9", true}));
  // The session's own data object counts as the session's.
  auto* data = new TIWUserSessionBase(nullptr);
  app.SetData(data);
  EXPECT_EQ(cmp::IdentityClient(*new cmp::TComponent(data)),
            (cmp::TClientInfo{"203.0.113.9", true}));
}

TEST_F(SessionIdentityTest, AComponentOfAnotherSessionOrOfNoneBeingServedChangesNothing) {
  app.SetClient({"203.0.113.9", false});
  // A form of another session, told while this one is served.
  TIWApplication other("00000000000000000000000000000000");
  TIWAppForm* elsewhere = nullptr;
  {
    TSessionScope scope(&other);
    elsewhere = new TIWAppForm(nullptr);
  }
  auto* foreign = new cmp::TComponent(elsewhere);
  EXPECT_EQ(cmp::IdentityClient(*foreign), std::nullopt);
  cmp::NotifyIdentityChanging(*foreign);
  EXPECT_FALSE(app.RenewIdRequested());
  EXPECT_FALSE(other.RenewIdRequested());
  // Outside any request, nothing either.
  {
    TSessionScope none(nullptr);
    cmp::NotifyIdentityChanging(*manager);
    EXPECT_EQ(cmp::IdentityClient(*manager), std::nullopt);
  }
  EXPECT_FALSE(app.RenewIdRequested());
  // A manager the host keeps outside every form is the served session's.
  cmp::TComponent kept(nullptr);
  EXPECT_EQ(cmp::IdentityClient(kept), (cmp::TClientInfo{"203.0.113.9", false}));
  cmp::NotifyIdentityChanging(kept);
  EXPECT_TRUE(app.RenewIdRequested());
}

}  // namespace
