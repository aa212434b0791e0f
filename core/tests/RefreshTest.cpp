// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SecFixture.h"

using namespace sec;
using namespace sectest;

namespace {

db::TVariant S(const char* s) { return std::string(s); }

// The same database reached through connections that share nothing with the first: what
// another process sees and writes.
std::string OtherPoolOf(const TTestDatabase& db) {
  const std::string& cs = db.ConnectionString();
  if (!db.IsPostgres()) return cs.substr(0, cs.rfind("?mode=")) + "?mode=rw";
  return cs + (cs.find('?') == std::string::npos ? "?" : "&") + "application_name=other";
}

// A session's form: a manager with refreshing on, a control hidden without "Edit".
struct TSession {
  TSession(const std::string& cs, int64_t age) : Form(cs) {
    Control = new TTestControl(&Form);
    Control->SetName("edSecret");
    Policy = new TvixFormPolicy(&Form);
    TvixPolicyItem* item = Policy->GetPolicies()->Add();
    item->SetPolicyName("Edit");
    item->SetPolicyAction(paHide);
    item->GetItems()->Add("edSecret");
    Policy->SetSecurityManager(Form.Manager);
    Form.Manager->SetRefreshPermissions(true);
    Form.Manager->SetRefreshAge(age);
    Form.OpenAccessTables();
  }
  TvixSecurityManager& M() { return *Form.Manager; }
  THostForm Form;
  TTestControl* Control;
  TvixFormPolicy* Policy;
};

class RefreshTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Db = TTestDatabase::Create(GetParam());
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    Db->CreateSecurityTables();
    Admin = std::make_unique<THostForm>(Db->ConnectionString());
    Admin->AddUser("alice", "secret");
    Admin->AddUser("root", "pw");
    Admin->OpenAccessTables();
    Admin->Users->Open();
    AppendRows(*Admin->UserAccess, {{{"Permission", S("Edit")}, {"UserName", S("alice")}}});
    AppendRows(*Admin->Groups, {{{"GroupName", S("Staff")}}});
    AppendRows(*Admin->GroupAccess, {{{"Permission", S("Report")}, {"GroupName", S("Staff")}}});
  }
  std::unique_ptr<TTestDatabase> Db;
  std::unique_ptr<THostForm> Admin;
};

TEST_P(RefreshTest, WithdrawnGrantHidesTheControlAtTheNextCheckWithoutLogin) {
  TSession s(Db->ConnectionString(), 60'000);  // only writes through this process count
  ASSERT_TRUE(s.M().Login("alice", "secret"));
  EXPECT_TRUE(s.Control->GetVisible());
  EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrUnchanged);

  // Nothing is read while nothing was written and the age has not passed.
  ASSERT_TRUE(Admin->UserAccess->Locate("UserName", S("alice"), db::loNone));
  Admin->UserAccess->Delete();
  EXPECT_TRUE(s.Control->GetVisible());
  EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrReloaded);
  EXPECT_FALSE(s.Control->GetVisible());
  EXPECT_TRUE(s.M().GetLoggedIn());
  EXPECT_FALSE(s.M().HasPermission("Edit"));

  // A grant through a group comes back the same way, through the bindings' own operation.
  ASSERT_TRUE(Admin->Manager->GetGroupBindary()->GetGroupMembershipBindary()->AddUserToGroup(
      "alice", "Staff"));
  AppendRows(*Admin->GroupAccess, {{{"Permission", S("Edit")}, {"GroupName", S("Staff")}}});
  EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrReloaded);
  EXPECT_TRUE(s.Control->GetVisible());
  EXPECT_EQ(s.M().GetCurrentPermissions().Items(), (std::vector<std::string>{"Report", "Edit"}));

  // An unrelated write makes it look, and finding the same set it applies nothing.
  Admin->AddUser("dave", "pw");
  s.Control->SetVisible(false);  // would be put back by a re-application
  EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrUnchanged);
  EXPECT_FALSE(s.Control->GetVisible());
}

TEST_P(RefreshTest, DisabledOrDeletedAccountIsLoggedOut) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "deleted" : "disabled");
    TSession s(Db->ConnectionString(), 60'000);
    ASSERT_TRUE(s.M().Login("alice", "secret"));
    ASSERT_TRUE(Admin->Users->Locate("LoginName", S("alice"), db::loNone));
    if (remove) {
      Admin->Users->Delete();
    } else {
      Admin->Users->Edit();
      Admin->Users->FieldByName("Enabled")->SetValue(false);
      Admin->Users->Post();
    }
    EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrLoggedOut);
    EXPECT_FALSE(s.M().GetLoggedIn());
    EXPECT_FALSE(s.Control->GetVisible());  // the logout re-applied the policy
    EXPECT_EQ(s.M().GetCurrentPermissions().Count(), 0);
    EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrUnchanged);
    if (!remove) {
      Admin->Users->Edit();
      Admin->Users->FieldByName("Enabled")->SetValue(true);
      Admin->Users->Post();
    }
  }
}

// A login put away with an idle session comes back on a manager built again, from the tables
// as they are then, without the password and without the events of a login.
TEST_P(RefreshTest, ASavedLoginIsTakenUpAgainFromTheTablesAsTheyAreNow) {
  std::string saved;
  {
    TSession s(Db->ConnectionString(), 60'000);
    EXPECT_EQ(s.M().SaveLogin(), "");  // nobody logged in
    ASSERT_TRUE(s.M().Login("alice", "secret"));
    saved = s.M().SaveLogin();
  }
  ASSERT_NE(saved, "");
  EXPECT_EQ(saved.find("secret"), std::string::npos);
  ASSERT_TRUE(Admin->UserAccess->Locate("UserName", S("alice"), db::loNone));
  Admin->UserAccess->Delete();  // withdrawn while the session was put away
  ASSERT_TRUE(Admin->Manager->GetGroupBindary()->GetGroupMembershipBindary()->AddUserToGroup(
      "alice", "Staff"));

  TSession back(Db->ConnectionString(), 60'000);
  int events = 0;
  back.M().SetOnSuccessfulLogin([&](cmp::TObject*) { ++events; });
  back.M().SetOnBeforeLogin([&](cmp::TObject*) { ++events; });
  ASSERT_TRUE(back.M().RestoreLogin(saved));
  EXPECT_TRUE(back.M().GetLoggedIn());
  EXPECT_EQ(back.M().GetCurrentUser(), "alice");
  EXPECT_EQ(back.M().GetCurrentPassword(), "");
  EXPECT_EQ(back.M().GetCurrentPermissions().Items(), (std::vector<std::string>{"Report"}));
  EXPECT_FALSE(back.Control->GetVisible());
  EXPECT_EQ(events, 0);
  EXPECT_EQ(back.M().SaveLogin(), saved);

  // Disabled meanwhile: logged out, every policy in force; and nothing readable restores nobody.
  ASSERT_TRUE(Admin->Users->Locate("LoginName", S("alice"), db::loNone));
  Admin->Users->Edit();
  Admin->Users->FieldByName("Enabled")->SetValue(false);
  Admin->Users->Post();
  for (const std::string& text : {saved, std::string("{\"u\":\"nobody\"}"), std::string("not json")}) {
    SCOPED_TRACE(text);
    TSession gone(Db->ConnectionString(), 60'000);
    EXPECT_FALSE(gone.M().RestoreLogin(text));
    EXPECT_FALSE(gone.M().GetLoggedIn());
    EXPECT_EQ(gone.M().GetCurrentPermissions().Count(), 0);
    if (text != "not json") EXPECT_FALSE(gone.Control->GetVisible());
  }
}

// Browsers of one user save logins that differ in what is the browser's own (device cookie,
// address, tries) under one key; each restores to its own. Another user's key differs.
TEST_P(RefreshTest, SavedLoginsOfOneUserShareTheirKeyAndRestoreToTheirOwnBrowser) {
  struct TBrowser {
    const char *user, *password, *cookie, *address;
    bool wrongFirst;
    std::string saved, key;
  } browsers[] = {{"alice", "secret", "cookie-1", "10.0.0.1", false, {}, {}},
                  {"alice", "secret", "cookie-2", "10.0.0.2", true, {}, {}},
                  {"root", "pw", "cookie-1", "10.0.0.1", false, {}, {}}};
  for (TBrowser& b : browsers) {
    TSession s(Db->ConnectionString(), 60'000);
    EXPECT_EQ(s.M().SaveLoginKey(), "");
    s.M().SetDeviceCookie(b.cookie);
    s.M().SetClientAddress(b.address);
    if (b.wrongFirst) {
      EXPECT_FALSE(s.M().Login(b.user, "wrong"));
    }
    ASSERT_TRUE(s.M().Login(b.user, b.password));
    b.saved = s.M().SaveLogin();
    b.key = s.M().SaveLoginKey();
  }
  EXPECT_NE(browsers[0].saved, browsers[1].saved);
  EXPECT_NE(browsers[0].key, "");
  EXPECT_EQ(browsers[0].key, browsers[1].key);
  EXPECT_NE(browsers[0].key, browsers[2].key);
  for (const TBrowser& b : browsers) {
    SCOPED_TRACE(b.cookie);
    TSession back(Db->ConnectionString(), 60'000);
    ASSERT_TRUE(back.M().RestoreLogin(b.saved));
    EXPECT_EQ(back.M().GetDeviceCookie(), b.cookie);
    EXPECT_EQ(back.M().GetClientAddress(), b.address);
    EXPECT_EQ(back.M().SaveLogin(), b.saved);
    EXPECT_EQ(back.M().SaveLoginKey(), b.key);
  }
}

TEST_P(RefreshTest, OffByDefaultKeepsTheLoadedSet) {
  THostForm f(Db->ConnectionString());
  f.OpenAccessTables();
  EXPECT_FALSE(f.Manager->GetRefreshPermissions());
  ASSERT_TRUE(f.Manager->Login("alice", "secret"));
  ASSERT_TRUE(Admin->Users->Locate("LoginName", S("alice"), db::loNone));
  Admin->Users->Delete();
  EXPECT_EQ(f.Manager->RefreshIfChanged(), TvixSecurityManager::rrUnchanged);
  EXPECT_TRUE(f.Manager->GetLoggedIn());
  EXPECT_TRUE(f.Manager->HasPermission("Edit"));
}

TEST_P(RefreshTest, ChangesFromAnotherProcessArriveWithinTheAge) {
  // The session's connections share no pool with the writer's, as in two processes.
  TSession s(OtherPoolOf(*Db), 300);
  ASSERT_TRUE(s.M().Login("alice", "secret"));
  const auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(Admin->UserAccess->Locate("UserName", S("alice"), db::loNone));
  Admin->UserAccess->Delete();
  // Not looked at before the age (unless the machine was slow enough for it to pass).
  if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(200)) {
    EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrUnchanged);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrReloaded);
  EXPECT_FALSE(s.Control->GetVisible());

  // And the other way: the session's process writes, the first sees it within its age.
  Admin->Manager->SetRefreshPermissions(true);
  Admin->Manager->SetRefreshAge(300);
  ASSERT_TRUE(Admin->Manager->Login("root", "pw"));
  ASSERT_TRUE(s.M().GetUserBindary()->GetUserPermissions()->AddUserAccess("root", "Audit"));
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(Admin->Manager->RefreshIfChanged(), TvixSecurityManager::rrReloaded);
  EXPECT_TRUE(Admin->Manager->HasPermission("Audit"));
}

TEST_P(RefreshTest, ARowBeingEditedIsNeitherPostedNorLostByACheck) {
  TSession s(Db->ConnectionString(), 0);  // every request checks
  ASSERT_TRUE(s.M().Login("alice", "secret"));
  // The session's own group table holds a half-made row, as an open "Add Group" form leaves it.
  db::TDataSet* groups = s.M().GetGroupBindary()->DataSet();
  groups->Open();
  groups->Append();
  ASSERT_TRUE(Admin->UserAccess->Locate("UserName", S("alice"), db::loNone));
  Admin->UserAccess->Delete();
  EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrUnchanged);
  EXPECT_EQ(groups->State(), db::dsInsert);
  EXPECT_TRUE(s.Control->GetVisible());
  // Once the form is cancelled, the next check reads what changed.
  groups->Cancel();
  EXPECT_EQ(s.M().RefreshIfChanged(), TvixSecurityManager::rrReloaded);
  EXPECT_FALSE(s.Control->GetVisible());
  EXPECT_EQ(ReadRows(*Admin->Groups, {"GroupName"}),
            (std::vector<std::vector<std::string>>{{"Staff"}}));
}

INSTANTIATE_TEST_SUITE_P(Db, RefreshTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
