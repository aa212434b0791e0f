// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "SecTablesTest.h"
#include "WalkingManager.h"
#include "core/uPasswordHash.h"
#include "platform/components/TextUtils.h"
#include "platform/data/postgres/PostgresDriver.h"

using namespace sec;
using namespace sectest;

namespace {

// Logs in through the security manager against a real database, SQLite or PostgreSQL by test
// parameter, and checks what a login leaves behind: its result, the permission list, the events,
// the stored user row and a control under policy. Set-up stores accounts, access rows and groups,
// opens the access tables and hooks the manager's events. The user table is not opened with them,
// so a login has to open it and put it back as found. The tests then change a binding, a stored
// password or the database itself and log in again, and the last one compares the list with a
// plain walk over the rows.
class LoginTest : public TSecTablesTest {
 protected:
  void SetUp() override {
    TSecTablesTest::SetUp();
    // A skip raised in the base set-up returns from that function alone, so this one has to stop
    // as well; the steps below need Form.
    if (IsSkipped()) return;
    Seed();
    Form->OpenAccessTables();
    Record();
  }
  void TearDown() override {
    // The form goes before the database, since its tables work on the database Db holds.
    Form.reset();
    Db.reset();
  }

  // alice: own Edit, Print; member of Admins and Staff. bob: own View; member of Sales.
  void Seed() {
    Form->AddUser("alice", "secret");
    Form->AddUser("bob", "pw");
    // The third argument fills the Enabled column. With false, the right password still ends in
    // the disabled event.
    Form->AddUser("carol", "pw", false);
    // User names match whatever their letter case, so the ALICE row counts for alice. Permissions
    // are unique ignoring case, and the first spelling stays: Edit, Print, edit gives Edit, Print.
    AppendRows(*Form->UserAccess, {{{"Permission", S("Edit")}, {"UserName", S("alice")}},
                                   {{"Permission", S("View")}, {"UserName", S("bob")}},
                                   {{"Permission", S("Print")}, {"UserName", S("ALICE")}},
                                   {{"Permission", S("edit")}, {"UserName", S("alice")}}});
    // Staff stands before Admins here while the membership rows below have them the other way
    // round. The order of the resulting list thus shows which table drives the loading.
    AppendRows(*Form->Groups, {{{"GroupName", S("Staff")}},
                               {{"GroupName", S("Admins")}},
                               {{"GroupName", S("Sales")}}});
    AppendRows(*Form->GroupMembers, {{{"GroupName", S("Admins")}, {"UserName", S("alice")}},
                                     {{"GroupName", S("Staff")}, {"UserName", S("Alice")}},
                                     {{"GroupName", S("Sales")}, {"UserName", S("bob")}}});
    // Print repeats a permission alice already holds herself, so Staff adds just Report to her
    // list.
    AppendRows(*Form->GroupAccess, {{{"Permission", S("Admin")}, {"GroupName", S("Admins")}},
                                    {{"Permission", S("Print")}, {"GroupName", S("Staff")}},
                                    {{"Permission", S("Report")}, {"GroupName", S("Staff")}},
                                    {{"Permission", S("Sell")}, {"GroupName", S("Sales")}},
                                    {{"Permission", S("Audit")}, {"GroupName", S("admins")}}});
    // Closed so that OpenAccessTables in SetUp opens them afresh with the seeded rows in place.
    for (db::TTable* t : {Form->UserAccess, Form->Groups, Form->GroupMembers, Form->GroupAccess})
      t->Close();
  }

  // Hooks the manager's events so that each leaves one string in Events, in firing order. A test
  // can then compare a whole login as one list, which also shows events that should not have
  // fired.
  void Record() {
    M().SetOnBeforeLogin([this](cmp::TObject* s) {
      EXPECT_EQ(s, &M());
      Events.push_back("before");
    });
    M().SetOnSuccessfulLogin([this](cmp::TObject*) {
      // The count is taken while the event runs, so success:4 proves the permissions were loaded
      // before the host heard of the login.
      Events.push_back("success:" + std::to_string(M().GetCurrentPermissions().Count()));
    });
    M().SetOnFailedLogin([this](cmp::TObject*) { Events.push_back("failed"); });
    M().SetOnFailedLoginDetail([this](cmp::TObject*, const std::string& u, const std::string& p) {
      Events.push_back("detail:" + u + "/" + p);
    });
    M().SetOnDisabledLogin(
        [this](cmp::TObject*, const std::string& u) { Events.push_back("disabled:" + u); });
  }

  // Follows Form->Manager at the moment of the call, so it must not be used once a test has
  // deleted the manager.
  TvixSecurityManager& M() { return *Form->Manager; }
  TvixUserBindary& U() { return *M().GetUserBindary(); }
  // Reads the column straight from the table, past the manager. The open state is restored because
  // several tests check it afterwards.
  std::string StoredPassword(const std::string& login) {
    bool wasOpen = Form->Users->GetActive();
    Form->Users->Open();
    // An EXPECT rather than an ASSERT, as an ASSERT returns without a value and so compiles only
    // in a void function.
    EXPECT_TRUE(Form->Users->Locate("LoginName", S(login.c_str()), db::loNone));
    std::string p = Form->Users->FieldByName("Password")->AsString();
    if (!wasOpen) Form->Users->Close();
    return p;
  }
  // Writes the text as given, without hashing, which lets a test plant legacy or foreign forms.
  // Unlike StoredPassword it leaves the table closed in the end. A failed ASSERT leaves this
  // helper but not the calling test.
  void SetStoredPassword(const std::string& login, const std::string& stored) {
    Form->Users->Open();
    ASSERT_TRUE(Form->Users->Locate("LoginName", S(login.c_str()), db::loNone));
    Form->Users->Edit();
    Form->Users->FieldByName("Password")->SetAsString(stored);
    Form->Users->Post();
    Form->Users->Close();
  }
  std::vector<std::string> Permissions() { return M().GetCurrentPermissions().Items(); }

  // A policy hiding edSecret until the user holds Admin.
  TTestControl* AddPolicy() {
    auto* ed = new TTestControl(Form.get());
    // The name is the link between control and policy: the item below lists the control by this
    // same string.
    ed->SetName("edSecret");
    auto* fp = new TvixFormPolicy(Form.get());
    TvixPolicyItem* item = fp->GetPolicies()->Add();
    item->SetPolicyName("Admin");
    item->SetPolicyAction(paHide);
    item->GetItems()->Add("edSecret");
    fp->SetSecurityManager(&M());
    return ed;
  }

  // Filled by the handlers from Record. A test clears it when earlier logins should not show in
  // the comparison.
  std::vector<std::string> Events;
};

// Traces alice through the seed: her own rows give Edit and Print, Staff adds Report, Admins adds
// Admin, which makes the four that the success event counts.
TEST_P(LoginTest, SuccessLoadsOwnThenGroupPermissionsInTableOrder) {
  TTestControl* ed = AddPolicy();
  EXPECT_TRUE(M().Login("ALICE", "secret"));
  EXPECT_TRUE(M().GetLoggedIn());
  EXPECT_EQ(M().GetCurrentUser(), "ALICE");  // as typed
  EXPECT_EQ(M().GetCurrentPassword(), "secret");
  // Own rows in table order (edit once), then Staff before Admins as the group table
  // orders them; "Audit" names "admins", which the member row spells "Admins".
  EXPECT_EQ(Permissions(), (std::vector<std::string>{"Edit", "Print", "Report", "Admin"}));
  EXPECT_EQ(Events, (std::vector<std::string>{"before", "success:4"}));
  EXPECT_TRUE(ed->GetVisible());  // policies applied before the success event
  // The look-up ignores letter case: the row says Admin.
  EXPECT_TRUE(M().HasPermission("aDmIn"));
  EXPECT_FALSE(M().HasPermission("Sell"));
  EXPECT_FALSE(Form->Users->GetActive());  // closed again, as found
  // AccessCount starts at 0, so one successful login makes it 1. The name in the row keeps its own
  // spelling although ALICE was typed.
  EXPECT_EQ(ReadRows(*Form->Users, {"LoginName", "AccessCount"})[0],
            (std::vector<std::string>{"alice", "1"}));

  // A second login without a logout between replaces the list instead of adding to it: nothing of
  // alice's stays, and without Admin the control is hidden again.
  EXPECT_TRUE(M().Login("bob", "pw"));
  EXPECT_EQ(Permissions(), (std::vector<std::string>{"View", "Sell"}));
  EXPECT_FALSE(ed->GetVisible());
}

// Logs alice in before each refusal, so that there is a user, a permission list and a visible
// control for the refusal to take away.
TEST_P(LoginTest, RefusalsFireTheirEventsAndLogOut) {
  struct Case {
    const char* user;
    const char* password;
    bool caseSensitiveUser;
    std::vector<std::string> events;
  };
  // The third case has the right password but the wrong letter case in the name, which counts once
  // names are case-sensitive. Carol's password is right too, yet she gets the disabled event and
  // neither of the failed ones.
  const Case cases[] = {
      {"nobody", "x", false, {"before", "failed", "detail:nobody/x"}},
      {"alice", "wrong", false, {"before", "failed", "detail:alice/wrong"}},
      {"Alice", "secret", true, {"before", "failed", "detail:Alice/secret"}},
      {"carol", "pw", false, {"before", "disabled:carol"}},
  };
  TTestControl* ed = AddPolicy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    U().SetCaseSensitiveUsername(false);
    ASSERT_TRUE(M().Login("alice", "secret"));
    U().SetCaseSensitiveUsername(c.caseSensitiveUser);
    // Drops the events of alice's successful login, leaving those of the refused one.
    Events.clear();
    EXPECT_FALSE(M().Login(c.user, c.password));
    EXPECT_EQ(Events, c.events);
    EXPECT_FALSE(M().GetLoggedIn());
    EXPECT_TRUE(Permissions().empty());
    EXPECT_FALSE(ed->GetVisible());  // every policy in force again
    EXPECT_EQ(M().GetCurrentUser(), "");  // nobody's name or password is held
    EXPECT_EQ(M().GetCurrentPassword(), "");
    EXPECT_FALSE(Form->Users->GetActive());
  }
}

// Text enables with T, Y or 1 and is strict about case and spelling, so t and true are refused. An
// integer has to be 1, as 2 shows, and a boolean speaks for itself. With a DATE column even a null
// value lets the user in.
TEST_P(LoginTest, EnabledColumnDecidesByItsType) {
  struct Case {
    const char* type;
    db::TVariant value;
    bool enabled;
  };
  const Case cases[] = {
      {"TEXT", S("T"), true},         {"TEXT", S("Y"), true},         {"TEXT", S("1"), true},
      {"TEXT", S("true"), false},     {"TEXT", S("t"), false},        {"INTEGER", int64_t{1}, true},
      {"INTEGER", int64_t{2}, false}, {"BOOLEAN", true, true},        {"BOOLEAN", false, false},
      {"DATE", db::TVariant{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + db::VarToStr(c.value));
    // The column's type is fixed when the tables are created, so each case needs a database and a
    // form of its own.
    auto d = TTestDatabase::Create(GetParam());
    d->CreateSecurityTables(c.type);
    THostForm f(d->ConnectionString());
    f.AddUser("dave", "pw", c.value);
    f.OpenAccessTables();
    EXPECT_EQ(f.Manager->Login("dave", "pw"), c.enabled);
    EXPECT_EQ(f.Manager->GetLoggedIn(), c.enabled);
  }
}

// With case ignored, the typed text is folded to upper case before it is compared, held or hashed:
// SeCrEt becomes SECRET and matches the plain stored secret, which is folded for the comparison as
// well.
TEST_P(LoginTest, CaseInsensitivePasswordsCompareUpperCased) {
  U().SetCaseSensitivePassword(false);
  EXPECT_TRUE(M().Login("alice", "SeCrEt"));
  EXPECT_EQ(M().GetCurrentPassword(), "SECRET");
  EXPECT_TRUE(IsPasswordHash(StoredPassword("alice")));  // the hash is of the upper-cased text
  EXPECT_TRUE(M().Login("alice", "secret"));
  EXPECT_FALSE(M().Login("alice", "secrets"));
  EXPECT_EQ(M().GetCurrentPassword(), "");  // a refused login keeps no password
  // The first login replaced the plain row with a hash of SECRET. Once case counts again, the
  // original secret no longer matches and the upper-case form does.
  U().SetCaseSensitivePassword(true);
  EXPECT_FALSE(M().Login("alice", "secret"));
  EXPECT_TRUE(M().Login("alice", "SECRET"));
  U().SetCaseSensitivePassword(false);
  M().ModifyPassword("NewPw");
  EXPECT_EQ(M().GetCurrentPassword(), "NEWPW");
}

// A host may keep the user table open for its own use, so a login must neither close an open table
// nor leave a closed one open.
TEST_P(LoginTest, UserTableIsLeftAsFound) {
  for (bool open : {false, true}) {
    // One account for each way out: accepted, wrong password, disabled. The first entry is spelled
    // as a std::pair so that the bare braces after it take that type.
    for (auto [user, pw] : {std::pair{"alice", "secret"}, {"alice", "x"}, {"carol", "pw"}}) {
      SCOPED_TRACE(std::string(user) + "/" + pw + (open ? " open" : " closed"));
      Form->Users->SetActive(open);
      M().Login(user, pw);
      EXPECT_EQ(Form->Users->GetActive(), open);
    }
  }
}

// The tables belong to the host form, so where a login leaves their cursors can be seen there. An
// indexed search has to end where a walk through the rows would.
TEST_P(LoginTest, WalksLeaveTheTablesAtTheirEnds) {
  ASSERT_TRUE(M().Login("alice", "secret"));
  EXPECT_TRUE(Form->UserAccess->Eof());
  EXPECT_TRUE(Form->Groups->Eof());
  EXPECT_TRUE(Form->GroupAccess->Eof());
  // The last look-up was alice in Sales, which she is not in: the position is not defined.
  ASSERT_TRUE(M().Login("bob", "pw"));  // bob's last group (Sales) is his
  EXPECT_EQ(Form->GroupMembers->FieldByName("UserName")->AsString(), "bob");
  EXPECT_EQ(Form->GroupMembers->FieldByName("GroupName")->AsString(), "Sales");
}

// Own permissions load before those of the groups, so the error strikes with the list half filled.
// The login must drop that half along with the user, or Edit would survive a login that failed.
TEST_P(LoginTest, AnErrorWhileLoadingPermissionsLogsOut) {
  TTestControl* ed = AddPolicy();
  ASSERT_TRUE(M().Login("alice", "secret"));
  ASSERT_TRUE(ed->GetVisible());
  // This is the last table the loading needs, so the name and password have already been checked
  // when the error comes.
  Form->GroupAccess->Close();  // alice's groups need it
  Events.clear();
  EXPECT_THROW(M().Login("alice", "secret"), cmp::EDatabaseError);
  EXPECT_FALSE(M().GetLoggedIn());
  EXPECT_TRUE(Permissions().empty());
  EXPECT_FALSE(M().HasPermission("Edit"));
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_FALSE(Form->Users->GetActive());
  EXPECT_EQ(Events, (std::vector<std::string>{"before"}));
  // The 1 comes from the first login. The failed one raised before its record was written.
  EXPECT_EQ(ReadRows(*Form->Users, {"AccessCount"})[0][0], "1");  // not recorded
  // The account whose login failed is not the current user: nothing to change.
  EXPECT_EQ(M().GetCurrentUser(), "");
  EXPECT_EQ(M().GetCurrentPassword(), "");
  const std::string stored = StoredPassword("alice");
  // With no current user the call returns without an error and leaves alice's row alone.
  M().ModifyPassword("taken-over");
  EXPECT_EQ(StoredPassword("alice"), stored);
}

// A host handler that throws after the user was found and checked undoes the login.
TEST_P(LoginTest, AThrowingHandlerAfterASuccessfulCheckLogsOut) {
  struct Case {
    const char* what;
    bool throwOnRelease, throwOnSuccess;
  };
  // The handlers run at two points of a login: while the policies release their controls, and
  // after that in the success event.
  const Case cases[] = {{"OnCustomSecure releasing", true, false},
                        {"OnSuccessfulLogin", false, true}};
  TTestControl* ed = AddPolicy();
  auto* custom = new TvixFormPolicy(Form.get());
  TvixPolicyItem* item = custom->GetPolicies()->Add();
  item->SetPolicyName("Admin");
  item->SetPolicyAction(paCustom);
  item->GetItems()->Add("edSecret");
  // The secured flag holds the argument of the handler's latest call, so after the throw it tells
  // whether the policies were put in force again.
  bool throwOnRelease = false, secured = false;
  custom->SetOnCustomSecure([&](cmp::TObject*, cmp::TComponent*, bool secure) {
    secured = secure;
    // Throws just when the control is being released. Throwing on the securing call as well would
    // hit the clean-up that the test wants to observe.
    if (!secure && throwOnRelease) throw cmp::Exception("host failure");
  });
  custom->SetSecurityManager(&M());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bob is a valid earlier user without Admin. When alice's login fails nobody may be logged in,
    // so falling back to bob would be caught too.
    ASSERT_TRUE(M().Login("bob", "pw"));
    throwOnRelease = c.throwOnRelease;
    M().SetOnSuccessfulLogin([&](cmp::TObject*) {
      if (c.throwOnSuccess) throw cmp::Exception("host failure");
    });
    // Name and password are right here, so the exception comes from the handler, and it reaches
    // the caller instead of being swallowed.
    EXPECT_THROW(M().Login("alice", "secret"), cmp::Exception);
    EXPECT_FALSE(M().GetLoggedIn());
    EXPECT_TRUE(Permissions().empty());
    EXPECT_EQ(M().GetCurrentUser(), "");
    EXPECT_EQ(M().GetCurrentPassword(), "");
    EXPECT_FALSE(ed->GetVisible());
    // The release was followed by a securing call, although the release itself had thrown.
    EXPECT_TRUE(secured);
    EXPECT_FALSE(Form->Users->GetActive());
    // Both switches are reset so that the bob login that opens a following case meets no throwing
    // handler.
    throwOnRelease = false;
    M().SetOnSuccessfulLogin(nullptr);
  }
}

TEST_P(LoginTest, AUserTableThatCannotOpenLogsOut) {
  TTestControl* ed = AddPolicy();
  ASSERT_TRUE(M().Login("alice", "secret"));
  ASSERT_TRUE(ed->GetVisible());
  // The login above closed the user table again, so the new name takes effect when the next login
  // opens it. Alice's earlier session must end even though no password could be checked.
  Form->Users->SetTableName("NoSuchTable");
  EXPECT_THROW(M().Login("alice", "secret"), cmp::EDatabaseError);
  EXPECT_FALSE(M().GetLoggedIn());
  EXPECT_TRUE(Permissions().empty());
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_EQ(M().GetCurrentUser(), "");
}

// A refused write is reported and leaves nothing pending that a later call could post.
TEST_P(LoginTest, APasswordWriteTheDatabaseRefusesIsCancelled) {
  // Runs with the table open and closed because the clean-up differs: an open table has to come
  // back to browse state, a closed one has to be closed again.
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "user table open" : "user table closed");
    ASSERT_TRUE(M().Login("alice", "secret"));
    Form->Users->SetActive(open);
    // This is the hash stored by a successful login, and the row must still hold it at the end.
    const std::string stored = StoredPassword("alice");
    // From here the database itself rejects updates of Users, so the error arises when the edit is
    // posted, not in a check made beforehand.
    Db->RefuseUpdates("Users");
    EXPECT_THROW(M().ModifyPassword("n3w"), cmp::EDatabaseError);
    // The held password follows the stored one, so a refused write must not change it.
    EXPECT_EQ(M().GetCurrentPassword(), "secret");
    EXPECT_EQ(Form->Users->GetActive(), open);
    if (open) {
      // Browse state means the edit was cancelled. In a table still in edit state, the refused
      // value could be posted by a later move or close.
      EXPECT_EQ(Form->Users->State(), db::dsBrowse);
      // The binding's own method is called without the manager around it and has to cancel its
      // edit just the same.
      EXPECT_THROW(U().ChangePassword("n3w"), cmp::EDatabaseError);
      EXPECT_EQ(Form->Users->State(), db::dsBrowse);
    }
    // While the cause lasts the right password still logs in (the login record is dropped).
    EXPECT_TRUE(M().Login("alice", "secret"));
    Db->RefuseUpdates("Users", false);
    EXPECT_TRUE(M().Login("alice", "secret"));
    // Updates work again by now, so if the refused n3w were still pending it would have had its
    // chance to be written.
    EXPECT_FALSE(M().Login("alice", "n3w"));
    EXPECT_EQ(StoredPassword("alice"), stored);
  }
}

// Each case takes the data source from one binding. Without the user access table the groups still
// give Print, Report and Admin; without any one of the three group tables all group permissions
// go, leaving Edit and Print.
TEST_P(LoginTest, TablesWithoutDataSourceGrantNothing) {
  struct Case {
    const char* what;
    TvixBindary* binding;
    std::vector<std::string> expected;
  };
  TvixGroupBindary& g = *M().GetGroupBindary();
  const Case cases[] = {
      {"user access", U().GetUserPermissions(), {"Print", "Report", "Admin"}},
      {"groups", &g, {"Edit", "Print"}},
      {"members", g.GetGroupMembershipBindary(), {"Edit", "Print"}},
      {"group access", g.GetGroupPermissions(), {"Edit", "Print"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db::TDataSource* ds = c.binding->GetDataSource();
    c.binding->SetDataSource(nullptr);
    ASSERT_TRUE(M().Login("alice", "secret"));
    EXPECT_EQ(Permissions(), c.expected);
    // Put back before the next case, so that one binding at a time is missing.
    c.binding->SetDataSource(ds);
  }
  // The user table is the exception to this leniency: without it nobody can be checked, so the
  // login raises instead of granting less.
  U().SetDataSource(nullptr);
  EXPECT_THROW(M().Login("alice", "secret"), cmp::Exception);
  EXPECT_FALSE(M().GetLoggedIn());
  EXPECT_THROW(M().ModifyPassword("x"), cmp::Exception);
}

// A logout differs from a refused login: it ends the session and empties the permissions but keeps
// name and password, and ModifyPassword works from these.
TEST_P(LoginTest, LogoutKeepsTheUserWhosePasswordModifyPasswordChanges) {
  ASSERT_TRUE(M().Login("alice", "secret"));
  M().Logout();
  EXPECT_FALSE(M().GetLoggedIn());
  EXPECT_TRUE(Permissions().empty());
  EXPECT_EQ(M().GetCurrentUser(), "alice");
  EXPECT_EQ(M().GetCurrentPassword(), "secret");
  M().ModifyPassword("n3w");
  EXPECT_EQ(M().GetCurrentPassword(), "n3w");
  EXPECT_FALSE(Form->Users->GetActive());
  const std::string stored = StoredPassword("alice");
  EXPECT_TRUE(IsPasswordHash(stored));
  // The new password must not be readable inside the stored text.
  EXPECT_EQ(stored.find("n3w"), std::string::npos);
  EXPECT_FALSE(M().Login("alice", "secret"));
  EXPECT_TRUE(M().Login("alice", "n3w"));
  EXPECT_EQ(M().GetLoginTryNumber(), 0);
  EXPECT_EQ(M().GetLoginTriesRemaining(), 0);
}

TEST_P(LoginTest, LegacyPasswordsLogInOnceAndBecomeHashes) {
  for (const char* key : {"", "pq"}) {
    SCOPED_TRACE(key);
    U().SetPassword(key);
    // Encrypt gives the form that older rows hold. Planting it anew in each pass is needed, since
    // the login at the end of the previous pass left a hash in the row.
    const std::string legacy = U().Encrypt("secret");
    SetStoredPassword("alice", legacy);
    EXPECT_FALSE(M().Login("alice", "Secret"));
    EXPECT_EQ(StoredPassword("alice"), legacy);  // a wrong password rewrites nothing
    EXPECT_TRUE(M().Login("alice", "secret"));
    const std::string hashed = StoredPassword("alice");
    EXPECT_TRUE(IsPasswordHash(hashed));
    // The row holds a hash by now, so this login takes the other path: it verifies the hash
    // instead of comparing legacy text.
    EXPECT_TRUE(M().Login("alice", "secret"));
    EXPECT_EQ(StoredPassword("alice"), hashed);  // a current hash is kept
  }
}

TEST_P(LoginTest, HashesBelowTheCurrentCostAreReplaced) {
  // The hash is made with one iteration and the binding then asks for two, so it verifies but is
  // due for replacement.
  SetStoredPassword("alice", HashPassword("secret", THashCost{MinHashMemoryKiB(), 1}));
  U().SetHashIterations(2);
  // A wrong password proves nothing about the account, so it must not trigger the upgrade. The two
  // checks below show the cost unchanged: not below one iteration, still below the wanted two.
  EXPECT_FALSE(M().Login("alice", "wrong"));
  EXPECT_FALSE(HashBelowCost(StoredPassword("alice"), THashCost{MinHashMemoryKiB(), 1}));
  EXPECT_TRUE(HashBelowCost(StoredPassword("alice"), U().HashCost()));
  EXPECT_TRUE(M().Login("alice", "secret"));
  // The right password is at hand during a successful login, which is the moment a new hash can be
  // made from it.
  EXPECT_FALSE(HashBelowCost(StoredPassword("alice"), U().HashCost()));
}

// An administrator's reset that lands between the login's read and its upgrade is newer and
// stays. The fixture's trigger makes the reset land there: it fires on the login record.
TEST_P(LoginTest, AnUpgradeNeverOverwritesAPasswordSetMeanwhile) {
  if (Db->IsPostgres()) {
    // The trigger watches accesscount and its update touches password, so it does not set itself
    // off again.
    Db->Exec("CREATE FUNCTION ks_reset() RETURNS trigger LANGUAGE plpgsql AS "
             "$$BEGIN UPDATE users SET password = 'reset' WHERE id = NEW.id; RETURN NULL; END$$");
    Db->Exec("CREATE TRIGGER ks_reset AFTER UPDATE OF accesscount ON users FOR EACH ROW "
             "EXECUTE FUNCTION ks_reset()");
  } else {
    Db->Exec("CREATE TRIGGER ks_reset AFTER UPDATE OF AccessCount ON Users "
             "BEGIN UPDATE Users SET Password = 'reset' WHERE id = NEW.id; END");
  }
  const std::string legacy = "secret";
  const std::string belowCost = HashPassword("secret", THashCost{MinHashMemoryKiB(), 1});
  // Two iterations make the one-iteration hash due for an upgrade as well, so both stored forms
  // reach that step.
  U().SetHashIterations(2);
  for (const std::string& stored : {legacy, belowCost}) {
    SCOPED_TRACE(stored);
    SetStoredPassword("alice", stored);
    // The login reads the old value, accepts it and writes its record, at which the trigger stores
    // reset. The upgrade has to notice that the column no longer holds what was read and give way.
    EXPECT_TRUE(M().Login("alice", "secret"));
    EXPECT_EQ(StoredPassword("alice"), "reset");
    // The reset is plain text in the row, and it works as a password at once.
    EXPECT_TRUE(M().Login("alice", "reset"));
  }
}

// Logins of one user in several sessions at once each count once.
TEST_P(LoginTest, ConcurrentLoginsOfOneUserAllCount) {
  constexpr int kSessions = 4, kLogins = 15;
  // Storing the hash first keeps the upgrade out of the concurrent part, which then tests the
  // counting.
  ASSERT_TRUE(M().Login("alice", "secret"));  // stores the hash, counts 1
  std::atomic<int> succeeded{0}, raised{0};
  std::vector<std::thread> sessions;
  for (int t = 0; t < kSessions; ++t)
    sessions.emplace_back([&] {
      // Each thread has its own form and thus its own manager and tables; the threads share
      // nothing but the database and the two counters.
      THostForm f(Db->ConnectionString());
      f.OpenAccessTables();
      for (int i = 0; i < kLogins; ++i) {
        try {
          succeeded += f.Manager->Login("alice", "secret");
        } catch (const std::exception&) {
          // Counted rather than let out, since an exception leaving a thread function ends the
          // whole program.
          ++raised;
        }
      }
    });
  for (std::thread& t : sessions) t.join();
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(succeeded, kSessions * kLogins);
  // Expects 1 + 4 * 15 = 61. Sessions that read the count, added one and wrote it back would
  // overwrite each other and end lower.
  EXPECT_EQ(ReadRows(*Form->Users, {"AccessCount"})[0][0], std::to_string(1 + kSessions * kLogins));
}

// On a server each request is a round trip: a login sends the same few whatever the user's
// rows (their matches come a page at a time, and a page holds dozens).
TEST_P(LoginTest, ALoginsRoundTripsDoNotGrowWithTheUsersRows) {
  if (!Db->IsPostgres()) GTEST_SKIP() << "counts requests to a server";
  Form->AddUser("many", "pw");
  // Gives the user 25 own permissions and 12 groups with two permissions each, 49 in all, against
  // bob's single own permission and single group.
  std::vector<TRow> own, groups, members, access;
  for (int i = 0; i < 25; ++i)
    own.push_back({{"Permission", db::TVariant("P" + std::to_string(i))}, {"UserName", S("MANY")}});
  for (int g = 0; g < 12; ++g) {
    const std::string name = "G" + std::to_string(g);
    groups.push_back({{"GroupName", db::TVariant(name)}});
    members.push_back({{"GroupName", db::TVariant(name)}, {"UserName", S("many")}});
    for (int i = 0; i < 2; ++i)
      access.push_back({{"Permission", db::TVariant(name + "." + std::to_string(i))},
                        {"GroupName", db::TVariant(name)}});
  }
  AppendRows(*Form->UserAccess, own);
  AppendRows(*Form->Groups, groups);
  AppendRows(*Form->GroupMembers, members);
  AppendRows(*Form->GroupAccess, access);
  // The first login also replaces the plain password with a hash, so the measured second one
  // carries no such extra write. Its cost is the difference between two readings of the counter.
  auto roundTrips = [&](const char* user, const char* pw) {
    EXPECT_TRUE(M().Login(user, pw));  // prepares the statements on the pooled connection
    const uint64_t before = db::PostgresRoundTrips();
    EXPECT_TRUE(M().Login(user, pw));
    return db::PostgresRoundTrips() - before;
  };
  const uint64_t few = roundTrips("bob", "pw");  // one permission, one group
  EXPECT_EQ(Permissions().size(), 2u);
  const uint64_t many = roundTrips("many", "pw");
  EXPECT_EQ(Permissions().size(), 25u + 24u);
  // Equality is the point of the test: a request per row or per group would make the second figure
  // larger.
  EXPECT_EQ(many, few);
  EXPECT_LE(few, 12u);
}

// A binding naming a column the user table lacks raises, whatever name and password are typed.
TEST_P(LoginTest, AMisnamedColumnRaisesNamingTableAndColumn) {
  struct Case {
    // Points to the setter to call, so that one loop can misname each column in turn.
    void (TvixUserBindary::*set)(const std::string&);
    const char* column;
  };
  const Case cases[] = {{&TvixUserBindary::SetUserNameField, "NoSuchName"},
                        {&TvixUserBindary::SetPasswordField, "NoSuchPassword"},
                        {&TvixUserBindary::SetLastAccessField, "NoSuchDate"},
                        {&TvixUserBindary::SetLastAccessTimeField, "NoSuchTime"},
                        {&TvixUserBindary::SetAccessCountField, "NoSuchCount"}};
  for (const Case& c : cases) {
    // Right password, wrong password and unknown user: the error must not depend on how far the
    // check of the credentials would have got.
    for (auto [user, pw] : {std::pair{"alice", "secret"}, {"alice", "wrong"}, {"nobody", "x"}}) {
      SCOPED_TRACE(std::string(c.column) + " " + user + "/" + pw);
      // A form of its own keeps the misnamed column away from the fixture's form and the other
      // cases.
      THostForm f(Db->ConnectionString());
      (f.Manager->GetUserBindary()->*c.set)(c.column);
      f.OpenAccessTables();
      // Caught by hand instead of with EXPECT_THROW because the message has to be searched for the
      // column and the table.
      try {
        f.Manager->Login(user, pw);
        ADD_FAILURE() << "no error";
      } catch (const cmp::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(c.column), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Users"), std::string::npos) << e.what();
      }
      EXPECT_FALSE(f.Manager->GetLoggedIn());
      EXPECT_FALSE(f.Users->GetActive());
    }
  }
  // No attempt was recorded, not even those with alice's right password.
  EXPECT_EQ(ReadRows(*Form->Users, {"AccessCount"})[0][0], "0");
}

// A stored hash of another kind logs in with its password (and is upgraded) when the library
// can verify it, and is refused otherwise; typing the stored text itself never logs in.
TEST_P(LoginTest, HashesOfOtherKindsAreVerifiedOrRefused) {
  struct Case {
    const char* stored;
    bool verifiable;
  };
  const Case cases[] = {
      {"$argon2i$v=19$m=8,t=3,p=1$UHy9NOwRJuMrPz3DD1CFOQ$Oh4I37f+AwnKfScQaUA+vRd2DqSRYc1wxVbR5B0b1eY",
       true},
      {"$7$86..../....M/aNo0chYG4rSle/33CtOEML0Rlp4LTj6JQxy7lvoK9$MVjVJa5ZD7X4GqMaM2CodYXxauae/XgNE8x4IgXQtZ0",
       true},
      {"$argon2d$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA", false},
      {"$2b$04$abcdefghijklmnopqrstuuWvH3nDq4PZBVlV5i0WmQ6d6m9bQv0Vu", false},
  };
  for (bool caseSensitive : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.stored) + (caseSensitive ? "" : " ignoring case"));
      U().SetCaseSensitivePassword(caseSensitive);
      SetStoredPassword("alice", c.stored);
      // The row holds exactly this text, so a login that compared unknown hashes as plain legacy
      // passwords would let it in.
      EXPECT_FALSE(M().Login("alice", c.stored));
      EXPECT_EQ(M().Login("alice", "secret"), c.verifiable);  // hashed as typed
      // After its login the verified row holds a hash of the current kind. The refused row stays
      // as it was, and IsPasswordHash does not count it as one.
      EXPECT_EQ(IsPasswordHash(StoredPassword("alice")), c.verifiable);
    }
  }
}

// Hashes made while passwords counted letter case still log in after the switch, and are
// stored in the folded form from then on.
TEST_P(LoginTest, SwitchingPasswordsToIgnoreCaseKeepsHashedAccountsUsable) {
  // The first login is needed because ModifyPassword changes the password of the current user.
  ASSERT_TRUE(M().Login("alice", "secret"));
  M().ModifyPassword("MixedCase1");
  U().SetCaseSensitivePassword(false);
  const std::string asTyped = StoredPassword("alice");
  // A wrong password must not rewrite the row under the new setting either.
  EXPECT_FALSE(M().Login("alice", "MixedCase2"));
  EXPECT_EQ(StoredPassword("alice"), asTyped);
  // The folded MIXEDCASE1 does not match the old hash, so the text as typed is tried as well. This
  // once the exact spelling is needed; after that the row holds the folded hash and another
  // spelling works.
  EXPECT_TRUE(M().Login("alice", "MixedCase1"));
  EXPECT_EQ(M().GetCurrentPassword(), "MIXEDCASE1");
  EXPECT_TRUE(VerifyPasswordHash(StoredPassword("alice"), "MIXEDCASE1"));
  EXPECT_TRUE(M().Login("alice", "mixedCASE1"));
}

TEST_P(LoginTest, TheHostsTransformWinsAndIsNeverUpgraded) {
  // The handler reverses the text and adds a prefix, so secret becomes host:terces. The result is
  // easy to predict and unlike a built-in form.
  M().SetOnEncrypt([](cmp::TObject*, const std::string& plain, std::string& out) {
    out = "host:" + std::string(plain.rbegin(), plain.rend());
  });
  EXPECT_FALSE(M().Login("bob", "pw"));  // a plain row is compared the host's way only
  SetStoredPassword("alice", "host:terces");
  EXPECT_TRUE(M().Login("alice", "secret"));
  // A built-in hash in its place could no longer be compared with what the handler returns, so the
  // row has to stay.
  EXPECT_EQ(StoredPassword("alice"), "host:terces");
  M().ModifyPassword("abc");
  EXPECT_EQ(StoredPassword("alice"), "host:cba");
  EXPECT_TRUE(M().Login("alice", "abc"));
}

TEST_P(LoginTest, OverlongPasswordsAreRefusedUnhashed) {
  // One byte over the limit. The row below holds the very same text, so the length alone is what
  // refuses the login.
  const std::string huge(kMaxPasswordBytes + 1, 'x');
  SetStoredPassword("alice", huge);  // even a plain legacy row of that length
  EXPECT_FALSE(M().Login("alice", huge));
  EXPECT_EQ(Events, (std::vector<std::string>{"before", "failed", "detail:alice/" + huge}));
  ASSERT_TRUE(M().Login("bob", "pw"));
  EXPECT_THROW(M().ModifyPassword(huge), cmp::Exception);
  // The refused change left bob's old password in place.
  EXPECT_TRUE(M().Login("bob", "pw"));
}

TEST_P(LoginTest, AttachedPoliciesAreAppliedOnceAndClearedWithTheManager) {
  auto* fp = new TvixFormPolicy(Form.get());
  int applied = 0;
  auto* ed = new TTestControl(Form.get());
  ed->SetName("edCustom");
  TvixPolicyItem* item = fp->GetPolicies()->Add();
  // The item names no permission, so no login releases it and the handler hears secure = true each
  // time the policies are applied.
  item->SetPolicyAction(paCustom);
  item->GetItems()->Add("edCustom");
  // Adds 1 for a securing call and 0 for a releasing one.
  fp->SetOnCustomSecure([&](cmp::TObject*, cmp::TComponent*, bool secure) { applied += secure; });
  fp->SetSecurityManager(&M());
  // Setting the manager has already attached the policy. Attaching it again or attaching null must
  // change nothing, or the logout below would count twice.
  M().Attach(fp);
  M().Attach(nullptr);
  EXPECT_EQ(M().GetPolicies().size(), 1u);
  M().Logout();
  EXPECT_EQ(applied, 1);
  ASSERT_TRUE(M().Login("alice", "secret"));
  EXPECT_EQ(applied, 3);  // once at the start of the login, once after it
  M().Detach(fp);
  // Once detached, the policy is no longer called, so the count stays at 3.
  M().Logout();
  EXPECT_EQ(applied, 3);
  M().Attach(fp);
  // The deleted manager has to clear the policy's pointer to it. Form->Manager is set to null by
  // hand so that nothing reaches the deleted object through the form.
  delete Form->Manager;
  Form->Manager = nullptr;
  EXPECT_EQ(fp->GetSecurityManager(), nullptr);
}


// The indexed loading gives what walking every row gives: same list, same order, tables left
// in the same places, over names that differ only in letter case, duplicates and strays.
TEST_P(LoginTest, LoadingMatchesAWalkOverEveryRow) {
  for (bool keyedGroups : {true, false}) {
    SCOPED_TRACE(keyedGroups ? "groups keyed by integers" : "groups in physical order");
    auto d = TTestDatabase::Create(GetParam());
    d->CreateSecurityTables();
    if (!keyedGroups) {
      if (!d->IsPostgres()) continue;  // SQLite tables always have their rowid
      // Made again without a key column, so the rows have just their physical order to go by.
      d->Exec("DROP TABLE Groups");
      d->Exec("CREATE TABLE Groups (GroupName TEXT, Description TEXT)");
    }
    THostForm fast(d->ConnectionString());
    THostForm walk(d->ConnectionString());
    // One form keeps the manager under test and the other gets the walking one as its yardstick,
    // both on the same database.
    delete walk.Manager;
    walk.Manager = new TWalkingManager(&walk);
    for (THostForm* f : {&fast, &walk}) {
      // The new walking manager starts without bindings, so they are set by the same code on both
      // forms and cannot differ.
      TvixUserBindary& u = *f->Manager->GetUserBindary();
      u.SetDataSource(f->dsUsers);
      u.SetUserNameField("LoginName");
      u.GetUserPermissions()->SetDataSource(f->dsUserAccess);
      TvixGroupBindary& g = *f->Manager->GetGroupBindary();
      g.SetDataSource(f->dsGroups);
      g.GetGroupPermissions()->SetDataSource(f->dsGroupAccess);
      g.GetGroupPermissions()->SetGroupNameField("GroupName");
      g.GetGroupMembershipBindary()->SetDataSource(f->dsGroupMembers);
    }
    // The escapes are UTF-8 for an upper-case and a lower-case e with acute accent, so letter case
    // is tested beyond ASCII too. Among the spellings, nobody owns rows without having an account.
    const std::vector<std::string> users = {"ann", "Ann", "bob", "\xC3\x89mile", "\xC3\xA9mile", "zed"};
    const std::vector<std::string> spellings = {"ann", "ANN", "aNn", "bob", "BOB",
                                                "\xC3\x89mile", "\xC3\xA9MILE", "zed", "nobody"};
    const std::vector<std::string> groupNames = {"Staff", "staff", "Admins", "Sales", "ADMINS",
                                                 "Sales", "Ops", "\xC3\x89quipe"};
    // A fixed seed and a plain modulo give the same rows in each run, so a failure can be
    // repeated.
    std::minstd_rand rnd(12345);
    auto pick = [&](const std::vector<std::string>& v) { return v[rnd() % v.size()]; };
    for (const std::string& u : users) fast.AddUser(u, "pw");
    std::vector<TRow> rows;
    // Sixty rows over 25 permission names are certain to hold repeats, which tests that the first
    // spelling and position win.
    for (int i = 0; i < 60; ++i)
      rows.push_back({{"Permission", db::TVariant("P" + std::to_string(rnd() % 25))},
                      {"UserName", db::TVariant(pick(spellings))}});
    AppendRows(*fast.UserAccess, rows);
    rows.clear();
    for (const std::string& g : groupNames) rows.push_back({{"GroupName", db::TVariant(g)}});
    AppendRows(*fast.Groups, rows);
    rows.clear();
    for (int i = 0; i < 30; ++i)
      rows.push_back({{"GroupName", db::TVariant(pick(groupNames))},
                      {"UserName", db::TVariant(pick(spellings))}});
    AppendRows(*fast.GroupMembers, rows);
    rows.clear();
    for (int i = 0; i < 40; ++i)
      rows.push_back({{"Permission", db::TVariant("G" + std::to_string(rnd() % 15))},
                      {"GroupName", db::TVariant(pick(groupNames))}});
    AppendRows(*fast.GroupAccess, rows);
    // Opened after the rows were added through the fast form, so both forms see the same data.
    fast.OpenAccessTables();
    walk.OpenAccessTables();
    // Ignoring case, each spelling is tried, including one without an account. With exact names
    // the accounts' own spellings are used, which tells ann from Ann.
    for (bool exact : {false, true}) {
      for (const std::string& login : exact ? users : spellings) {
        SCOPED_TRACE(login + (exact ? " exact" : ""));
        fast.Manager->GetUserBindary()->SetCaseSensitiveUsername(exact);
        walk.Manager->GetUserBindary()->SetCaseSensitiveUsername(exact);
        const bool ok = fast.Manager->Login(login, "pw");
        // Refusals have to agree as well, so the walk's result is compared with the first one
        // rather than with true.
        ASSERT_EQ(walk.Manager->Login(login, "pw"), ok);
        EXPECT_EQ(fast.Manager->GetCurrentPermissions().Items(),
                  walk.Manager->GetCurrentPermissions().Items());
        // (Where a failed membership look-up leaves its table is not defined.)
        for (auto t : {&THostForm::UserAccess, &THostForm::Groups, &THostForm::GroupAccess}) {
          EXPECT_EQ((fast.*t)->Eof(), (walk.*t)->Eof());
          // A bookmark names a row, so the two are compared when both cursors stand on one.
          if (!(fast.*t)->Eof() && !(walk.*t)->Eof()) {
            EXPECT_EQ((fast.*t)->GetBookmark(), (walk.*t)->GetBookmark());
          }
        }
      }
    }
  }
}

// The parameter picks the database for the fixture and also becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Db, LoginTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
