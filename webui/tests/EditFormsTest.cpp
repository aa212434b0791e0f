// SPDX-License-Identifier: MIT
// The user and group edit forms, opened from the security settings form as the browser does:
// the rows they write, the defaults of a new user, the enabled column by type, the password
// store, the report back to the trees and the host, and refused posts. In-process, on SQLite.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "WebUiFixture.h"
#include "platform/components/DateUtils.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/RadioGroup.h"
#include "webui/uIWEditGroupForm.h"
#include "webui/uIWEditUserForm.h"
#include "webui/uIWSecDlgForm.h"

using namespace secweb;
using namespace webuitest;
using web::TIWTreeView;
using web::TIWTreeViewItem;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

db::TVariant S(const char* s) { return std::string(s); }

// A test runs in the order SetUpWith, Open, Click to select a tree item, Press to post a button,
// then Active to fetch the form that came up. SetUpWith fills the tables through the host form and
// hooks four dialog events to Events, so a test checks the rows, the trees and the reported events
// of one action together.
class EditFormsTest : public TSessionTest {
 protected:
  void SetUp() override { SetUpWith("BOOLEAN", db::TVariant(true)); }

  // The session's fixture, with Users.Enabled of the given SQL type and alice's value in it.
  void SetUpWith(const std::string& enabledType, const db::TVariant& aliceEnabled,
                 const std::string& backend = "sqlite") {
    Db = sectest::TTestDatabase::Create(backend);
    // GTEST_SKIP returns from this function alone. The body is still not run when the call comes
    // from SetUp, because gtest leaves out the body of a test skipped there.
    if (!Db) GTEST_SKIP() << "no PostgreSQL server (KS_PG_URI)";
    Db->CreateSecurityTables(enabledType);
    THostPage::ConnectionString = Db->ConnectionString();
    StartSession();
    Page = new THostPage(nullptr);
    Page->Show();
    sectest::THostForm& h = H();
    h.AddUser("alice", "secret", aliceEnabled);
    h.AddUser("bob", "pw", aliceEnabled);
    // alice holds Edit by her own row and Admin through the group Admins; bob holds View by his
    // own row. Staff has neither members nor permissions. The expected trees and permission checks
    // of the tests follow from these rows, so a change here changes them too.
    sectest::AppendRows(*h.UserAccess, {{{"Permission", S("Edit")}, {"UserName", S("alice")}},
                                        {{"Permission", S("View")}, {"UserName", S("bob")}}});
    sectest::AppendRows(*h.Groups, {{{"GroupName", S("Admins")}, {"Description", S("All")}},
                                    {{"GroupName", S("Staff")}}});
    sectest::AppendRows(*h.GroupAccess, {{{"Permission", S("Admin")}, {"GroupName", S("Admins")}}});
    sectest::AppendRows(*h.GroupMembers, {{{"GroupName", S("Admins")}, {"UserName", S("alice")}}});
    sectest::AppendRows(*h.Permissions, {{{"Permission", S("Edit")}, {"FormName", S("IWForm2")}},
                                         {{"Permission", S("View")}, {"FormName", S("IWForm2")}}});
    for (db::TTable* t : {h.UserAccess, h.Groups, h.GroupAccess, h.GroupMembers, h.Permissions})
      t->Close();
    TvixIWSecurityDlg& d = *Page->SecurityDlg;
    // Makes one recorder per event: the label, a blank and the name, as in "user added carol". Any
    // sender but the dialog appends " (wrong sender)", so the tests that compare Events exactly
    // also check the sender.
    auto user = [this, &d](const char* what) {
      return [this, &d, what](cmp::TObject* s, const std::string& n) {
        Events.push_back(std::string(what) + " " + n + (s == &d ? "" : " (wrong sender)"));
      };
    };
    d.SetOnUserAdded(user("user added"));
    d.SetOnUserEdited(user("user edited"));
    d.SetOnGroupAdded(user("group added"));
    d.SetOnGroupEdited(user("group edited"));
  }

  sectest::THostForm& H() { return *Page->Host; }

  TIWSecDlgForm& Open() {
    Session->Submit("btPermissions");
    F = dynamic_cast<TIWSecDlgForm*>(App->ActiveForm());
    EXPECT_NE(F, nullptr);
    return *F;
  }
  // Gives null when the active form is of another type, so a test asserts on the result before
  // using it. Comparing it with a pointer fetched earlier shows that the same form is still open,
  // not a second one of its kind.
  template <class T>
  T* Active() {
    return dynamic_cast<T*>(App->ActiveForm());
  }

  // The parent's name tells apart items of equal text at different places: Find(t, "View", "bob")
  // is the permission under bob. With the default empty parent a top-level item is meant. The
  // first match wins, and null means there is none.
  static TIWTreeViewItem* Find(const TIWTreeView* t, const std::string& name,
                               const std::string& parent = "") {
    for (int i = 0; i < t->Items().Count(); ++i) {
      TIWTreeViewItem* item = t->Items().Items(i);
      if (TreeItemName(item) == name && TreeItemName(item->GetParentItem()) == parent) return item;
    }
    return nullptr;
  }
  // Each item's plain name, two blanks deeper per level, children after their parent.
  static Names Tree(const TIWTreeView* t, const TIWTreeViewItem* parent = nullptr,
                    const std::string& indent = "") {
    Names out;
    for (int i = 0; i < t->Items().Count(); ++i) {
      const TIWTreeViewItem* item = t->Items().Items(i);
      // The item list is flat, so each level scans all of it and keeps the children of one parent,
      // compared by pointer; null selects the top level. Siblings therefore come out in list
      // order, and the tests check that order as well.
      if (item->GetParentItem() != parent) continue;
      out.push_back(indent + TreeItemName(item));
      for (std::string& child : Tree(t, item, indent + "  ")) out.push_back(std::move(child));
    }
    return out;
  }
  void Click(TIWTreeView* t, const std::string& name, const std::string& parent = "") {
    TIWTreeViewItem* item = Find(t, name, parent);
    // A fatal assertion in a helper leaves the helper, not the test. After a failed Click the test
    // goes on with the old selection, so read the first failure reported.
    ASSERT_NE(item, nullptr) << name;
    web::TEventResult r = Session->Submit(t->HTMLName(), "item", {}, {"item=" + item->GetName()});
    ASSERT_EQ(r.Status, web::TEventResult::Done) << r.Error;
  }

  // What the browser posts for the active form as it shows, with some values typed over it.
  // A check box that is not ticked is not posted.
  web::TPostedValues Typed(std::vector<std::pair<web::TIWControl*, std::string>> typed = {},
                           std::optional<bool> enabled = {}) {
    web::TPostedValues v;
    for (web::TIWControl* c : App->ActiveForm()->AllControls()) {
      // A password box posts empty text unless the test types into it, whatever the control holds.
      // For check boxes, enabled overrides the state shown: none posts the box as it stands, true
      // posts "on", false leaves the key out.
      if (auto* e = dynamic_cast<web::TIWEdit*>(c))
        v[e->HTMLName()] = e->GetPasswordPrompt() ? "" : e->GetText();
      else if (auto* b = dynamic_cast<web::TIWCheckBox*>(c); b && enabled.value_or(b->GetChecked()))
        v[b->HTMLName()] = "on";
    }
    // Runs after the loop so that typed text replaces what the controls show. Fields a test does
    // not name go back unchanged, as from a browser.
    for (auto& [c, text] : typed) v[c->HTMLName()] = text;
    return v;
  }
  web::TEventResult Press(web::TIWButton* b, web::TPostedValues values = {}) {
    return Session->Submit(b->HTMLName(), "click", std::move(values));
  }

  Rows Read(db::TTable* t, std::vector<std::string> columns) {
    // A table that was closed is closed again, so a look at the rows in mid-test does not change
    // which tables the forms find open.
    const bool wasOpen = t->GetActive();
    Rows r = sectest::ReadRows(*t, columns);
    if (!wasOpen) t->Close();
    return r;
  }
  // A user's password column, read apart from the host's table, which an open edit form holds
  // in edit state (moving it would post the row).
  std::string StoredPassword(const std::string& login) {
    db::TTable t(nullptr);
    t.SetConnection(H().Connection);
    t.SetTableName("Users");
    t.Open();
    // A missing user gives empty text, not a failure.
    return t.Locate("LoginName", db::TVariant(login), db::loNone)
               ? t.FieldByName("Password")->AsString()
               : std::string();
  }
  // This is a real login on the session's security manager, not a mere password check. A
  // successful one stays in force, which is why tests call HasPermission right after it. The
  // access tables are opened first because SetUpWith leaves them closed.
  bool LogsIn(const std::string& user, const std::string& password) {
    H().OpenAccessTables();
    return M().Login(user, password);
  }

  TIWSecDlgForm* F = nullptr;
  std::vector<std::string> Events;
};

// --- users ---

TEST_F(EditFormsTest, AddUserFillsTheDefaultsAndOkPostsEveryColumn) {
  TIWSecDlgForm& f = Open();
  // The clock is read on both sides of the click, so the default time must lie between the two
  // readings. TDateTime counts in days, which makes 1.0 / 86400 one second of tolerance at either
  // end.
  const cmp::TDateTime before = cmp::Time();
  ASSERT_EQ(Press(f.btAddUser).Status, web::TEventResult::Done);
  const cmp::TDateTime after = cmp::Time();
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetSecurityManager(), &M());
  db::TTable& users = *H().Users;
  ASSERT_EQ(users.State(), db::dsInsert);
  EXPECT_EQ(users.FieldByName("AccessCount")->AsInteger(), 0);
  EXPECT_EQ(users.FieldByName("CreatedDate")->AsDateTime(), cmp::Date());
  const cmp::TDateTime created = users.FieldByName("CreatedTime")->AsDateTime();
  EXPECT_LT(created, 1.0);  // a time of day, no date
  if (after >= before) {    // not across midnight
    EXPECT_GE(created, before - 1.0 / 86400);
    EXPECT_LE(created, after + 1.0 / 86400);
  }
  EXPECT_TRUE(users.FieldByName("Enabled")->AsBoolean());
  EXPECT_TRUE(users.FieldByName("LastAccess")->IsNull());
  EXPECT_TRUE(users.FieldByName("Password")->IsNull());
  EXPECT_TRUE(e->cbEnabled->GetChecked());
  EXPECT_EQ(e->edUserName->GetText(), "");

  web::TEventResult r = Press(e->cbOK, Typed({{e->edUserName, "carol"},
                                              {e->edFullName, "Carol Example"},
                                              {e->edPassword, "n3w pass"},
                                              {e->edVerify, "n3w pass"}}));
  ASSERT_TRUE(r.Alert.empty()) << r.Alert;
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(users.State(), db::dsBrowse);
  EXPECT_EQ(Events, (Names{"user added carol"}));
  // Both trees that list users must show the new one: here as a user without permissions, in
  // tvUserMembers among the plain names.
  EXPECT_EQ(Tree(f.tvUsers), (Names{"alice", "  Edit", "bob", "  View", "carol"}));
  EXPECT_EQ(Tree(f.tvUserMembers), (Names{"alice", "bob", "carol"}));
  Rows rows = Read(&users, {"LoginName", "FullName", "AccessCount", "Enabled", "LastAccess"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], (std::vector<std::string>{"carol", "Carol Example", "0", "True", ""}));
  const std::string stored = StoredPassword("carol");
  // rfind with start position 0 tests for a prefix: the column must hold an encoded Argon2id hash,
  // not the typed text. The page sent back must not contain that text either.
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(Session->Page().find("n3w pass"), std::string::npos);
  EXPECT_TRUE(LogsIn("carol", "n3w pass"));
}

TEST_F(EditFormsTest, CancelDropsTheNewRowAndTellsNobody) {
  TIWSecDlgForm& f = Open();
  Press(f.btAddUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  // The values typed before Cancel are posted along with the click, so this also shows that they
  // do not reach the table.
  Press(e->btCancel, Typed({{e->edUserName, "carol"}, {e->edPassword, "x"}, {e->edVerify, "x"}}));
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(H().Users->State(), db::dsBrowse);
  EXPECT_EQ(Read(H().Users, {"LoginName"}), (Rows{{"alice"}, {"bob"}}));
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Tree(f.tvUsers), (Names{"alice", "  Edit", "bob", "  View"}));
}

TEST_F(EditFormsTest, EditUserFromAPermissionEditsItsUserAndKeepsThePassword) {
  TIWSecDlgForm& f = Open();
  // The selected item is the permission, not the user. Edit has to go up to its parent bob, and
  // must leave the selection on the permission while the form is open.
  Click(f.tvUsers, "View", "bob");
  const int selected = f.tvUsersIndex;
  ASSERT_EQ(Press(f.btEditUser).Status, web::TEventResult::Done);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(f.tvUsersIndex, selected);
  EXPECT_EQ(f.tvUsers->GetSelected(), Find(f.tvUsers, "View", "bob"));
  EXPECT_EQ(H().Users->State(), db::dsEdit);
  EXPECT_EQ(e->edUserName->GetText(), "bob");
  EXPECT_EQ(e->edFullName->GetText(), "bob Example");
  EXPECT_EQ(e->edPassword->GetText(), "");
  // The whole stored value is compared after OK, not just the login. Argon2 hashes are normally
  // salted, so hashing the same password again would change the column though "pw" still worked.
  const std::string stored = StoredPassword("bob");

  Press(e->cbOK, Typed({{e->edFullName, "Robert"}}));
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Events, (Names{"user edited bob"}));
  EXPECT_EQ(Read(H().Users, {"LoginName", "FullName"}),
            (Rows{{"alice", "alice Example"}, {"bob", "Robert"}}));
  EXPECT_EQ(StoredPassword("bob"), stored);
  EXPECT_EQ(f.tvUsersIndex, -1);  // refilled
  EXPECT_TRUE(LogsIn("bob", "pw"));
}

TEST_F(EditFormsTest, ANewPasswordIsStoredOnlyWhenItsVerificationMatches) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "alice");
  Press(f.btEditUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  const std::string stored = StoredPassword("alice");

  // Either field alone, or two different texts: the form stays, says why, and keeps the row.
  for (auto [password, verify] :
       {std::pair{"changed", "chnaged"}, {"changed", ""}, {"", "changed"}}) {
    web::TEventResult r = Press(
        e->cbOK,
        Typed({{e->edFullName, "Alice B"}, {e->edPassword, password}, {e->edVerify, verify}}));
    // A mismatch is reported in the form's own message label, not as an alert. The row stays in
    // edit state, so the next pass posts on the same form and row.
    EXPECT_TRUE(r.Alert.empty()) << r.Alert;
    ASSERT_EQ(App->ActiveForm(), e);
    EXPECT_EQ(e->lbMessage->GetCaption(), TIWEditUserForm::kVerifyMismatch);
    EXPECT_NE(Session->Page().find(TIWEditUserForm::kVerifyMismatch), std::string::npos);
    // The typed password must not come back in the page. The search covers the entire page, so a
    // message or caption containing the word "changed" would fail here too.
    EXPECT_EQ(Session->Page().find("changed"), std::string::npos);
    EXPECT_EQ(e->edPassword->GetText(), "");
    EXPECT_EQ(H().Users->State(), db::dsEdit);
  }
  EXPECT_EQ(StoredPassword("alice"), stored);
  EXPECT_TRUE(Events.empty());

  web::TEventResult r =
      Press(e->cbOK, Typed({{e->edPassword, "changed"}, {e->edVerify, "changed"}}));
  EXPECT_TRUE(r.Alert.empty()) << r.Alert;
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Events, (Names{"user edited alice"}));
  // The accepted post typed the two passwords alone. "Alice B" comes from the refused posts: the
  // form kept it, Typed read it from the control and posted it again.
  EXPECT_EQ(Read(H().Users, {"FullName"})[0][0], "Alice B");
  EXPECT_FALSE(LogsIn("alice", "secret"));
  EXPECT_TRUE(LogsIn("alice", "changed"));
}

TEST_F(EditFormsTest, TheHostsOwnTransformStoresTheNewPassword) {
  // With this handler "abc" is stored as "x:abc" in place of a hash. Logging in with "abc"
  // afterwards shows that the login check goes by the same handler.
  M().GetUserBindary()->SetOnEncrypt(
      [](cmp::TObject*, const std::string& plain, std::string& out) { out = "x:" + plain; });
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "bob");
  Press(f.btEditUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  Press(e->cbOK, Typed({{e->edPassword, "abc"}, {e->edVerify, "abc"}}));
  EXPECT_EQ(StoredPassword("bob"), "x:abc");
  EXPECT_TRUE(LogsIn("bob", "abc"));
}

TEST_F(EditFormsTest, ARenamedUserKeepsNoneOfTheRowsOfHisOldName) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "alice");
  Press(f.btEditUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  Press(e->cbOK, Typed({{e->edUserName, "Alicia"}}));
  EXPECT_EQ(Events, (Names{"user edited Alicia"}));
  EXPECT_EQ(Tree(f.tvUsers), (Names{"Alicia", "bob", "  View"}));
  EXPECT_EQ(Tree(f.tvGroupMembers), (Names{"Admins", "Staff"}));
  // The access row still names "alice": the rename changes the Users row and does not carry over
  // to tables that refer to a user by name. Login as Alicia works with the old password, but Edit,
  // from her own row, and Admin, from her membership in Admins, are both gone.
  EXPECT_EQ(Read(H().UserAccess, {"UserName", "Permission"}),
            (Rows{{"alice", "Edit"}, {"bob", "View"}}));
  ASSERT_TRUE(LogsIn("Alicia", "secret"));
  EXPECT_FALSE(M().HasPermission("Edit"));
  EXPECT_FALSE(M().HasPermission("Admin"));
}

TEST_F(EditFormsTest, ARefusedPostKeepsTheFormAndItsRow) {
  // The unique index makes the database itself refuse a second "alice", which is how this test
  // gets a post that fails after the form has accepted the input.
  Db->Exec("CREATE UNIQUE INDEX UsersLogin ON Users (LoginName)");
  TIWSecDlgForm& f = Open();
  Press(f.btAddUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  web::TEventResult r = Press(
      e->cbOK, Typed({{e->edUserName, "alice"}, {e->edPassword, "pw2"}, {e->edVerify, "pw2"}}));
  // In words, never the database's own text.
  EXPECT_EQ(r.Alert.rfind("Another entry already has this", 0), 0u) << r.Alert;
  EXPECT_EQ(App->ActiveForm(), e);
  EXPECT_EQ(H().Users->State(), db::dsInsert);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(e->edUserName->GetText(), "alice");

  // Corrected, the row goes in with the password typed the first time.
  r = Press(e->cbOK, Typed({{e->edUserName, "carol"}}));
  EXPECT_TRUE(r.Alert.empty()) << r.Alert;
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Events, (Names{"user added carol"}));
  // The corrected post sent both password boxes empty, so "pw2" can only have come from the
  // refused one: the pending row kept its password between the two posts.
  EXPECT_TRUE(LogsIn("carol", "pw2"));

  // Refused again, then cancelled: nothing stays behind.
  Events.clear();
  Press(f.btAddUser);
  e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(Press(e->cbOK, Typed({{e->edUserName, "bob"}})).Alert.empty());
  Press(e->btCancel, Typed());
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Read(H().Users, {"LoginName"}), (Rows{{"alice"}, {"bob"}, {"carol"}}));
  EXPECT_TRUE(Events.empty());
}

TEST_F(EditFormsTest, AMissingDefaultColumnOpensNothing) {
  // The failure comes while the defaults are being filled, after the add has begun. It must
  // therefore be undone completely: the table back in browse state and no edit form left in the
  // application's list.
  M().GetUserBindary()->SetCreatedTimeField("NoSuchColumn");
  TIWSecDlgForm& f = Open();
  web::TEventResult r = Press(f.btAddUser);
  EXPECT_NE(r.Alert.find("NoSuchColumn"), std::string::npos) << r.Alert;
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(App->Forms().size(), 2u);  // host and security form
  EXPECT_EQ(H().Users->State(), db::dsBrowse);
  EXPECT_EQ(Read(H().Users, {"LoginName"}), (Rows{{"alice"}, {"bob"}}));
}

TEST_F(EditFormsTest, EmptyColumnNamesGetNoDefaultAndNoControl) {
  sec::TvixUserBindary& u = *M().GetUserBindary();
  u.SetAccessCountField("");
  u.SetEnabledField("");
  TIWSecDlgForm& f = Open();
  Press(f.btAddUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(H().Users->FieldByName("AccessCount")->IsNull());
  EXPECT_TRUE(H().Users->FieldByName("Enabled")->IsNull());
  EXPECT_FALSE(e->cbEnabled->GetChecked());
  // The box is posted as ticked although no column stands behind it. The value has nowhere to go,
  // and Enabled stays null in the new row.
  Press(e->cbOK, Typed({{e->edUserName, "carol"}}, true));
  EXPECT_EQ(Read(H().Users, {"LoginName", "AccessCount", "Enabled"})[2],
            (std::vector<std::string>{"carol", "", ""}));
}

TEST_F(EditFormsTest, CanFlagsStopTheOpeningActions) {
  TIWSecDlgForm& f = Open();
  // An item is selected in both trees first, so that the edit actions cannot stop for want of a
  // selection. The handlers are then called directly, past the buttons, which leaves the flags as
  // the reason nothing opens.
  Click(f.tvUsers, "alice");
  Click(f.tvGroups, "Admins");
  f.Rights.CanAddUser = f.Rights.CanEditUser = f.Rights.CanAddGroup = f.Rights.CanEditGroup = false;
  for (auto action : {&TIWSecDlgForm::btAddUserClick, &TIWSecDlgForm::btEditUserClick,
                      &TIWSecDlgForm::btAddGroupClick, &TIWSecDlgForm::btEditGroupClick})
    (f.*action)(nullptr);
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(H().Users->State(), db::dsBrowse);
  EXPECT_EQ(H().Groups->State(), db::dsBrowse);
}

TEST_F(EditFormsTest, OnlyHoldersOfTheSessionsRightEndSessions) {
  Page->SecurityDlg->SetSessionsPermission("ManageSessions");
  web::TLiveSessions& live = web::TLiveSessions::Shared();
  // Registers a second session for alice in the shared list without a browser. Its key is what
  // Touch asks about later: true while the session lives, false once it has been ended.
  const std::string key = live.LoggedIn("alice", "203.0.113.5");  // her browser elsewhere
  ASSERT_TRUE(LogsIn("bob", "pw"));
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "alice");
  auto* list = dynamic_cast<web::TIWRadioGroup*>(f.FindComponent("rgSessionList"));
  auto* endAll = dynamic_cast<web::TIWButton*>(f.FindComponent("btEndAllSessions"));
  ASSERT_TRUE(list && endAll);
  EXPECT_EQ(list->GetItems()->Count(), 1);  // shown
  EXPECT_FALSE(list->GetEnabled());         // but not his to end
  EXPECT_FALSE(endAll->GetEnabled());
  // A disabled button can still be named in a post, so the right has to be checked on the server
  // as well. alice's session must survive this click.
  Press(endAll);  // posted all the same
  EXPECT_TRUE(live.Touch(key));

  sectest::AppendRows(*H().UserAccess, {{{"Permission", S("ManageSessions")}, {"UserName", S("bob")}}});
  // bob logs in again so that the row just added counts, and alice is clicked again so that the
  // session controls are set anew for his rights.
  ASSERT_TRUE(LogsIn("bob", "pw"));
  Click(f.tvUsers, "alice");
  EXPECT_TRUE(list->GetEnabled());
  ASSERT_TRUE(endAll->GetEnabled());
  Press(endAll);
  EXPECT_FALSE(live.Touch(key));  // ended
}

TEST_F(EditFormsTest, AUserGoneMeanwhileOpensNothing) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "bob");
  // The row is deleted by SQL behind the form's back, so the tree still offers bob. Edit must then
  // find no row and quietly open nothing.
  Db->Exec("DELETE FROM Users WHERE LoginName = 'bob'");
  EXPECT_EQ(Press(f.btEditUser).Status, web::TEventResult::Done);
  EXPECT_EQ(App->ActiveForm(), &f);
}

// Column types, dates and times as each driver gives them.
class EditFormsBackendTest : public EditFormsTest, public testing::WithParamInterface<std::string> {
 protected:
  // The parameter is the backend name. Where no PostgreSQL server can be reached, the postgres
  // half is skipped and the sqlite half still runs.
  void SetUp() override { SetUpWith("BOOLEAN", db::TVariant(true), GetParam()); }
};

TEST_P(EditFormsBackendTest, AUserAddedAndDisabledIsStoredWithItsTypes) {
  TIWSecDlgForm& f = Open();
  Press(f.btAddUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->cbEnabled->GetChecked());
  web::TEventResult r = Press(
      e->cbOK, Typed({{e->edUserName, "carol"}, {e->edPassword, "pw3"}, {e->edVerify, "pw3"}}));
  ASSERT_TRUE(r.Alert.empty()) << r.Alert;
  Rows rows = Read(H().Users, {"LoginName", "AccessCount", "CreatedDate", "Enabled"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], (std::vector<std::string>{"carol", "0", cmp::DateToIso(cmp::Date()), "True"}));
  EXPECT_FALSE(H().Users->FieldByName("CreatedTime")->IsNull());
  EXPECT_TRUE(LogsIn("carol", "pw3"));
  M().Logout();

  Click(f.tvUsers, "carol");
  Press(f.btEditUser);
  e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  // With false the box is left out of the post, as a browser does for one that is not ticked.
  // Afterwards the right password no longer logs carol in.
  Press(e->cbOK, Typed({}, false));
  EXPECT_EQ(Events, (Names{"user added carol", "user edited carol"}));
  EXPECT_FALSE(LogsIn("carol", "pw3"));
}

// A name with a control character is refused with a sentence on the form; nothing is written
// and the form stays open, so the name can be put right.
TEST_P(EditFormsBackendTest, NamesWithControlCharactersAreRefused) {
  struct TCase {
    const char* What;
    bool Add;  // add a user, else edit alice
    const char* Name;
    const char* FullName;
    const char* Message;
  };
  // The bytes C2 85 are the UTF-8 form of U+0085, a control character that a test for bytes below
  // 0x20 would miss. That literal is split because a hex escape takes in every hex digit after it,
  // and the c and e of "ce" are hex digits.
  const TCase cases[] = {
      {"line feed in a new name", true, "car\nol", "", TIWEditUserForm::kUserNameControlChars},
      {"escape in a new name", true, "\x1b[31mcarol", "", TIWEditUserForm::kUserNameControlChars},
      {"DEL in a full name", true, "carol", "Carol\x7f", TIWEditUserForm::kFullNameControlChars},
      {"C1 control in a renamed user", false, "ali\xc2\x85" "ce", "Alice",
       TIWEditUserForm::kUserNameControlChars},
      {"tab in an edited full name", false, "alice", "Alice\tA", TIWEditUserForm::kFullNameControlChars},
  };
  TIWSecDlgForm& f = Open();
  const Rows before = Read(H().Users, {"LoginName", "FullName"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.Add) Click(f.tvUsers, "alice");
    Press(c.Add ? f.btAddUser : f.btEditUser);
    auto* e = Active<TIWEditUserForm>();
    ASSERT_NE(e, nullptr);
    web::TEventResult r =
        Press(e->cbOK, Typed({{e->edUserName, c.Name}, {e->edFullName, c.FullName}}));
    EXPECT_TRUE(r.Alert.empty()) << r.Alert;
    EXPECT_EQ(Active<TIWEditUserForm>(), e);
    EXPECT_EQ(e->lbMessage->GetCaption(), c.Message);
    EXPECT_NE(Session->Page().find(c.Message), std::string::npos);
    // Cancel ends the pending insert or edit, so that the next case can open its own form, and the
    // rows must then equal those read before the loop.
    Press(e->btCancel, Typed());
    EXPECT_EQ(Read(H().Users, {"LoginName", "FullName"}), before);
  }
  EXPECT_TRUE(Events.empty());

  // Put right, the same form posts.
  Press(f.btAddUser);
  auto* e = Active<TIWEditUserForm>();
  ASSERT_NE(e, nullptr);
  Press(e->cbOK, Typed({{e->edUserName, "car\x01ol"}}));
  ASSERT_EQ(Active<TIWEditUserForm>(), e);
  // The Ü is deliberate cover for ordinary letters: in UTF-8 it is C3 9C, and the byte 9C on its
  // own falls in the range of the C1 controls. A check by single bytes would refuse this name.
  Press(e->cbOK, Typed({{e->edUserName, "carol"}, {e->edFullName, "Carol Ünal"}}));
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Events, (Names{"user added carol"}));

  Press(f.btAddGroup);
  auto* g = Active<TIWEditGroupForm>();
  ASSERT_NE(g, nullptr);
  Press(g->cbOK, Typed({{g->edGroupName, "Ops\r\nAdmins"}}));
  EXPECT_EQ(Active<TIWEditGroupForm>(), g);
  EXPECT_EQ(g->lbMessage->GetCaption(), TIWEditGroupForm::kGroupNameControlChars);
  EXPECT_NE(Session->Page().find(TIWEditGroupForm::kGroupNameControlChars), std::string::npos);
  Press(g->cbOK, Typed({{g->edGroupName, "Ops"}}));
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Read(H().Groups, {"GroupName"}), (Rows{{"Admins"}, {"Staff"}, {"Ops"}}));
  EXPECT_EQ(Events, (Names{"user added carol", "group added Ops"}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, EditFormsBackendTest, testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

// --- the enabled column by type ---

struct TEnabledCase {
  db::TVariant Stored;      // alice's value
  bool Shown;               // the box shows it ticked
  std::optional<bool> Set;  // what the user leaves ticked; none: untouched
  std::string After;        // the column's text after OK
};
struct TEnabledType {
  const char* SqlType;
  // Empty marks a column type that login does not read as a flag; the test uses it to expect a
  // login whatever the box shows.
  std::string NewUserValue;  // the default of a new row, as text
  std::vector<TEnabledCase> Cases;
};

class EnabledColumnTest : public EditFormsTest, public testing::WithParamInterface<TEnabledType> {
 protected:
  // Left empty because the test builds the fixture itself, once per case, with that case's column
  // type and stored value.
  void SetUp() override {}
};

TEST_P(EnabledColumnTest, ShowsAndWritesTheValuesOfItsType) {
  const TEnabledType& t = GetParam();
  for (const TEnabledCase& c : t.Cases) {
    SCOPED_TRACE(db::VarToStr(c.Stored) +
                 (c.Set ? (*c.Set ? " ticked" : " unticked") : " untouched"));
    SetUpWith(t.SqlType, c.Stored);
    // The cases share one test object, so the events of the case before are still in the list.
    Events.clear();
    TIWSecDlgForm& f = Open();
    Click(f.tvUsers, "alice");
    Press(f.btEditUser);
    auto* e = Active<TIWEditUserForm>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cbEnabled->GetChecked(), c.Shown);
    Press(e->cbOK, Typed({}, c.Set));
    EXPECT_EQ(Read(H().Users, {"Enabled"})[0][0], c.After);
    // The box as it was left decides the login. "yes" shows unticked and is not touched, so login
    // fails; "1" shows ticked and is unticked, so it fails too. For REAL the box is unticked in
    // one case, yet login succeeds because NewUserValue is empty.
    EXPECT_EQ(LogsIn("alice", "secret"), c.Set.value_or(c.Shown) || t.NewUserValue.empty());

    Press(f.btAddUser);
    e = Active<TIWEditUserForm>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(H().Users->FieldByName("Enabled")->AsString(), t.NewUserValue);
    EXPECT_TRUE(e->cbEnabled->GetChecked());
    Press(e->btCancel, Typed());
    // Takes this case's fixture down before the next SetUpWith. gtest calls TearDown once more
    // after the body, so it has to bear a second call.
    TearDown();
  }
}

// Text flags are matched exactly: "Y", "1" and "T" show ticked, "t" and "yes" do not. A value is
// rewritten when the tick changes, so an untouched "Y" or 2 stays as it was. Unticking text writes
// "false", whose five characters just fit NVARCHAR(5).
INSTANTIATE_TEST_SUITE_P(
    Types, EnabledColumnTest,
    testing::Values(TEnabledType{"TEXT",
                                 "T",
                                 {{S("Y"), true, {}, "Y"},
                                  {S("1"), true, false, "false"},
                                  {S("T"), true, true, "T"},
                                  {S("t"), false, true, "T"},
                                  {S("yes"), false, {}, "yes"}}},
                    TEnabledType{"INTEGER",
                                 "1",
                                 {{db::TVariant(int64_t{1}), true, false, "0"},
                                  {db::TVariant(int64_t{0}), false, true, "1"},
                                  {db::TVariant(int64_t{2}), false, {}, "2"}}},
                    TEnabledType{"NVARCHAR(5)", "T", {{S("1"), true, false, "false"}}},
                    TEnabledType{"BOOLEAN",
                                 "True",
                                 {{db::TVariant(true), true, false, "False"},
                                  {db::TVariant(false), false, true, "True"}}},
                    // A column login cannot read as a flag counts as enabled and is never written.
                    TEnabledType{"REAL",
                                 "",
                                 {{db::TVariant(0.0), true, false, "0"},
                                  {db::TVariant(0.0), true, {}, "0"}}}),
    [](const testing::TestParamInfo<TEnabledType>& i) {
      std::string name;
      // gtest test names cannot hold brackets, so NVARCHAR(5) becomes NVARCHAR5. The cast is
      // needed because isalnum is undefined for negative char values.
      for (const char* p = i.param.SqlType; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// --- groups ---

TEST_F(EditFormsTest, AddGroupPostsItsRowAndCancelDropsIt) {
  TIWSecDlgForm& f = Open();
  Press(f.btAddGroup);
  auto* e = Active<TIWEditGroupForm>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(H().Groups->State(), db::dsInsert);
  Press(e->btCancel, Typed({{e->edGroupName, "Ops"}}));
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Read(H().Groups, {"GroupName"}), (Rows{{"Admins"}, {"Staff"}}));
  EXPECT_TRUE(Events.empty());

  Press(f.btAddGroup);
  e = Active<TIWEditGroupForm>();
  ASSERT_NE(e, nullptr);
  // The name holds characters special to HTML. The event, the stored row and the tree names must
  // all give it back as typed, without entities.
  Press(e->cbOK, Typed({{e->edGroupName, "Ops & <Co>"}, {e->edGroupDescription, "Night shift"}}));
  EXPECT_EQ(App->ActiveForm(), &f);
  EXPECT_EQ(Events, (Names{"group added Ops & <Co>"}));
  EXPECT_EQ(Read(H().Groups, {"GroupName", "Description"})[2],
            (std::vector<std::string>{"Ops & <Co>", "Night shift"}));
  // Ops was stored last, at index 2 of the rows, but stands before Staff here: the trees go by
  // name, not by the order of the rows.
  EXPECT_EQ(Tree(f.tvGroups), (Names{"Admins", "  Admin", "Ops & <Co>", "Staff"}));
  EXPECT_EQ(Tree(f.tvGroupMembers), (Names{"Admins", "  alice", "Ops & <Co>", "Staff"}));
}

TEST_F(EditFormsTest, EditGroupOpensOnAGroupOnlyAndARenameLosesItsRows) {
  TIWSecDlgForm& f = Open();
  // Unlike in the user tree, where a permission leads to its user, a selected permission does not
  // open its group's form.
  Click(f.tvGroups, "Admin", "Admins");
  EXPECT_EQ(Press(f.btEditGroup).Status, web::TEventResult::Done);
  EXPECT_EQ(App->ActiveForm(), &f);  // a permission stands for nothing here

  Click(f.tvGroups, "Admins");
  Press(f.btEditGroup);
  auto* e = Active<TIWEditGroupForm>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(H().Groups->State(), db::dsEdit);
  EXPECT_EQ(e->edGroupName->GetText(), "Admins");
  EXPECT_EQ(e->edGroupDescription->GetText(), "All");
  Press(e->cbOK, Typed({{e->edGroupName, "Root"}}));
  EXPECT_EQ(Events, (Names{"group edited Root"}));
  EXPECT_EQ(Tree(f.tvGroups), (Names{"Root", "Staff"}));
  EXPECT_EQ(Tree(f.tvGroupMembers), (Names{"Root", "Staff"}));
  // The access row keeps the old name "Admins", so the renamed group shows neither permission nor
  // member. alice can still log in but no longer has Admin.
  EXPECT_EQ(Read(H().GroupAccess, {"GroupName"}), (Rows{{"Admins"}}));
  ASSERT_TRUE(LogsIn("alice", "secret"));
  EXPECT_FALSE(M().HasPermission("Admin"));
}

}  // namespace
