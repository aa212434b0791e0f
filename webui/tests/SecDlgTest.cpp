// SPDX-License-Identifier: MIT
// The security settings dialog and its form: the fills, the selection, the button states and
// every action with what it leaves in the tables, in-process on a SQLite database like the
// demo's.
#include <gtest/gtest.h>

#include <set>

#include "WebUiFixture.h"
#include "platform/components/FormFile.h"
#include "platform/web/InternalFiles.h"
#include "webui/uIWSecDlgForm.h"

using namespace secweb;
using namespace webuitest;
using web::TIWTreeView;
using web::TIWTreeViewItem;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Drives the security dialog through the host page and checks each action twice, in the trees and
// in the tables. SetUp seeds the tables and closes them, Open shows the form and lets the first
// rendering fill the trees, and Click and Press post what a browser would. Tree and Find read the
// trees by plain names, Read reads the tables without changing whether they are open, and Events
// collects the deletions reported to the host. Some names differ in letter case or hold markup on
// purpose, since expected results depend on both.
db::TVariant S(const char* s) { return std::string(s); }

class SecDlgTest : public TSessionTest {
 protected:
  // The rows are chosen for their edge cases. "ALICE" owns a permission but is no user by exact
  // spelling, "staff"/"Alice" matches Staff and alice when case is ignored, R&D has neither
  // permissions nor members, and Edit is defined for two forms. Adding a row here changes the
  // counts and indexes that many tests expect.
  void SetUp() override {
    TSessionTest::SetUp();
    sectest::THostForm& h = *Page->Host;
    h.AddUser("alice", "secret");
    h.AddUser("bob", "pw");
    h.AddUser("<b>&co", "pw");
    sectest::AppendRows(*h.UserAccess, {{{"Permission", S("Edit")}, {"UserName", S("alice")}},
                                        {{"Permission", S("Print")}, {"UserName", S("ALICE")}},
                                        {{"Permission", S("View")}, {"UserName", S("bob")}},
                                        {{"Permission", S("Print")}, {"UserName", S("bob")}}});
    sectest::AppendRows(
        *h.Groups,
        {{{"GroupName", S("Admins")}}, {{"GroupName", S("Staff")}}, {{"GroupName", S("R&D")}}});
    sectest::AppendRows(*h.GroupAccess, {{{"Permission", S("Admin")}, {"GroupName", S("Admins")}},
                                         {{"Permission", S("Print")}, {"GroupName", S("Staff")}},
                                         {{"Permission", S("View")}, {"GroupName", S("Staff")}}});
    sectest::AppendRows(*h.GroupMembers, {{{"GroupName", S("Admins")}, {"UserName", S("alice")}},
                                          {{"GroupName", S("staff")}, {"UserName", S("Alice")}},
                                          {{"GroupName", S("Staff")}, {"UserName", S("bob")}}});
    sectest::AppendRows(*h.Permissions, {{{"Permission", S("Edit")}, {"FormName", S("IWForm2")}},
                                         {{"Permission", S("View")}, {"FormName", S("IWForm2")}},
                                         {{"Permission", S("Edit")}, {"FormName", S("IWForm3")}},
                                         {{"Permission", S("Admin")}, {"FormName", S("IWForm2")}}});
    // The tests that look at GetActive need the tables closed at the start; otherwise an open
    // table would not show that Execute opened it.
    for (db::TTable* t : {h.UserAccess, h.Groups, h.GroupAccess, h.GroupMembers, h.Permissions})
      t->Close();
    // The sender is checked inside the recorded text, so a test that compares Events with "user
    // deleted bob" also fails when the event comes from another object.
    Dlg().SetOnUserDeleted([this](cmp::TObject* s, const std::string& n) {
      Events.push_back("user deleted " + n + (s == &Dlg() ? "" : " (wrong sender)"));
    });
    Dlg().SetOnGroupDeleted([this](cmp::TObject* s, const std::string& n) {
      Events.push_back("group deleted " + n + (s == &Dlg() ? "" : " (wrong sender)"));
    });
  }

  TvixIWSecurityDlg& Dlg() { return *Page->SecurityDlg; }
  sectest::THostForm& H() { return *Page->Host; }

  // Opens the dialog from the host page; the page the browser then gets fills the trees.
  TIWSecDlgForm& Open() {
    Session->Submit("btPermissions");
    F = dynamic_cast<TIWSecDlgForm*>(App->ActiveForm());
    EXPECT_NE(F, nullptr);
    return *F;
  }

  // A tree as it shows: each item's plain name, two blanks deeper per level, children after
  // their parent in Items order.
  static Names Tree(const TIWTreeView* t) {
    Names out;
    AddLevel(t, nullptr, "", out);
    return out;
  }
  // Scans the whole tree once per item and takes the items whose parent is the given one, with
  // null standing for the roots. Items order decides the order among siblings, so an item inserted
  // at the wrong place shows up in the result.
  static void AddLevel(const TIWTreeView* t, const TIWTreeViewItem* parent,
                       const std::string& indent, Names& out) {
    for (int i = 0; i < t->Items().Count(); ++i) {
      const TIWTreeViewItem* item = t->Items().Items(i);
      if (item->GetParentItem() != parent) continue;
      out.push_back(indent + TreeItemName(item));
      AddLevel(t, item, indent + "  ", out);
    }
  }
  // The item of a tree with that plain name under that parent name ("" for a root).
  static TIWTreeViewItem* Find(const TIWTreeView* t, const std::string& name,
                               const std::string& parent = "") {
    // The first match wins. In tvPermissions, where Edit is listed twice, this is the item at
    // index 0. The name is compared in its plain form, so a highlighted or escaped caption does
    // not matter.
    for (int i = 0; i < t->Items().Count(); ++i) {
      TIWTreeViewItem* item = t->Items().Items(i);
      if (TreeItemName(item) == name && TreeItemName(item->GetParentItem()) == parent) return item;
    }
    return nullptr;
  }
  // Clicks an item in the browser.
  void Click(TIWTreeView* t, const std::string& name, const std::string& parent = "") {
    // An ASSERT leaves only this helper and not the calling test, so a test goes on after a failed
    // click and its later checks may fail as a consequence.
    TIWTreeViewItem* item = Find(t, name, parent);
    ASSERT_NE(item, nullptr) << name << " under '" << parent << "'";
    web::TEventResult r = Session->Submit(t->HTMLName(), "item", {}, {"item=" + item->GetName()});
    ASSERT_EQ(r.Status, web::TEventResult::Done) << r.Error;
  }
  // Clicks a button; false when the server refused it (the button is disabled or hidden).
  bool Press(web::TIWButton* b) {
    // An alert fails the test at once, while a refusal is returned as false. Callers therefore
    // wrap the call in ASSERT_TRUE when the button has to be enabled.
    web::TEventResult r = Session->Submit(b->HTMLName());
    EXPECT_TRUE(r.Alert.empty()) << r.Alert;
    return r.Status == web::TEventResult::Done;
  }
  Rows Read(db::TTable* t, std::vector<std::string> columns) {
    // The dialog works on these same table objects, so a check must not leave open a table that
    // was closed before.
    const bool wasOpen = t->GetActive();
    Rows r = sectest::ReadRows(*t, columns);
    if (!wasOpen) t->Close();
    return r;
  }
  // Enabled buttons of a page, by name.
  Names Enabled(std::initializer_list<web::TIWButton*> buttons) {
    // The result follows the order of the list passed in, not the order on the page, and the
    // expected names have to be written in that order.
    Names out;
    for (web::TIWButton* b : buttons)
      if (b->GetEnabled()) out.push_back(b->GetName());
    return out;
  }

  // Null until Open is called. It points to the form opened last, which the application releases
  // when a close button is pressed.
  TIWSecDlgForm* F = nullptr;
  // Filled by the two deletion handlers set in SetUp; additions and edits are not recorded here.
  std::vector<std::string> Events;
};

// --- the component ---

TEST_F(SecDlgTest, DefaultsAreNotStoredAndChangesComeBack) {
  // The host form owns this dialog, so writing the host form below writes the dialog with it and
  // FindComponent can find it in the copy.
  auto* d = new TvixIWSecurityDlg(&H());
  d->SetName("Dlg");
  for (bool b :
       {d->GetCanAddUser(), d->GetCanDeleteUser(), d->GetCanEditUser(), d->GetCanAddGroup(),
        d->GetCanDeleteGroup(), d->GetCanEditGroup(), d->GetShowGroups()})
    EXPECT_TRUE(b);
  EXPECT_EQ(d->GetFormCaption(), "Security Settings");
  EXPECT_EQ(d->GetUsersCaption(), "Users");
  EXPECT_EQ(d->GetGroupsCaption(), "Groups");
  EXPECT_EQ(d->GetMembershipCaption(), "Membership");
  std::string text = cmp::WriteComponent(H());
  // With every property at its default, neither name may appear in the text. The host form is
  // written before the changes below for this reason.
  EXPECT_EQ(text.find("CanAddUser"), std::string::npos);
  EXPECT_EQ(text.find("ShowGroups"), std::string::npos);
  d->SetCanDeleteGroup(false);
  d->SetShowGroups(false);
  d->SetUsersCaption("People");
  d->SetSecurityManager(&M());
  // A full round trip: three changed values must come back, CanDeleteUser must still read as true
  // although it was left alone, and the manager must be found again by reference.
  std::unique_ptr<cmp::TComponent> copy(
      cmp::CreateComponentFromText(cmp::WriteComponent(H()), nullptr));
  auto* read = dynamic_cast<TvixIWSecurityDlg*>(copy->FindComponent("Dlg"));
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->GetCanDeleteGroup());
  EXPECT_TRUE(read->GetCanDeleteUser());
  EXPECT_FALSE(read->GetShowGroups());
  EXPECT_EQ(read->GetUsersCaption(), "People");
  ASSERT_NE(read->GetSecurityManager(), nullptr);
  EXPECT_EQ(read->GetSecurityManager()->GetName(), "vixSecurityManager1");
  // Removing the manager clears the reference.
  delete read->GetSecurityManager();
  EXPECT_EQ(read->GetSecurityManager(), nullptr);
}

TEST_F(SecDlgTest, ExecuteRefusesWithoutManagerOrDataSourceAndOpensNothing) {
  // Counted before the two failing calls, so that a form created and then abandoned by either of
  // them would show.
  const size_t forms = App->Forms().size();
  Dlg().SetSecurityManager(nullptr);
  try {
    Dlg().Execute();
    ADD_FAILURE() << "no exception";
  } catch (const cmp::Exception& e) {
    EXPECT_STREQ(e.what(), "You must specify a Security Controller");
  }
  // The manager has to be back before the second call, or it would stop at the first message again
  // and never get to the membership binding.
  Dlg().SetSecurityManager(&M());
  M().GetGroupBindary()->GetGroupMembershipBindary()->SetDataSource(nullptr);
  try {
    Dlg().Execute();
    ADD_FAILURE() << "no exception";
  } catch (const cmp::Exception& e) {
    EXPECT_STREQ(e.what(), "The security manager's membership binding has no data source");
  }
  EXPECT_EQ(App->Forms().size(), forms);
  // The bindings are checked before any table is opened. The binding at fault is the membership
  // one, so an Execute that opened tables as it went would have left Users active.
  EXPECT_FALSE(H().Users->GetActive());  // nothing was opened
  // From the page: an alert, and the host page stays.
  EXPECT_NE(Session->Submit("btPermissions").Alert.find("membership"), std::string::npos);
  EXPECT_EQ(App->ActiveForm(), Page);
}

TEST_F(SecDlgTest, ExecuteOpensTheTablesAndShowsTheFormOnItsFirstPage) {
  // The captions are set before Execute because the form takes them over when it is opened.
  Dlg().SetFormCaption("Rights & <roles>");
  Dlg().SetGroupsCaption("Teams");
  // The result is false even though the form is now shown, so the form is fetched from the
  // application instead.
  EXPECT_FALSE(Dlg().Execute());
  auto* f = dynamic_cast<TIWSecDlgForm*>(App->ActiveForm());
  ASSERT_NE(f, nullptr);
  for (db::TTable* t :
       {H().Users, H().UserAccess, H().Permissions, H().Groups, H().GroupAccess, H().GroupMembers})
    EXPECT_TRUE(t->GetActive()) << t->GetName();
  EXPECT_EQ(f->GetSecurityManager(), &M());
  EXPECT_EQ(f->GetTitle(), "Rights & <roles>");
  EXPECT_EQ(f->IWTabControl1Page0->GetTitle(), "Users");
  EXPECT_EQ(f->IWTabControl1Page1->GetTitle(), "Teams");
  EXPECT_EQ(f->IWTabControl1Page2->GetTitle(), "Membership");
  EXPECT_EQ(f->lbGroups->GetCaption(), "Groups");  // the labels keep their designed texts
  EXPECT_EQ(f->tabPermissions->GetActivePage(), 0);
  // No rendering has happened yet. The first one fills the trees and turns IsPostBack to true, as
  // the check after RenderActivePage shows.
  EXPECT_FALSE(f->IsPostBack);
  // An index of -1 means that nothing is selected in that tree.
  for (int i : {f->tvUsersIndex, f->tvPermissionsIndex, f->tvPermGroupsIndex, f->tvGroupsIndex,
                f->tvGroupMembersIndex, f->tvUserMembersIndex})
    EXPECT_EQ(i, -1);
  for (const char* n : {"user", "groups", "permission", "userpermission"}) {
    EXPECT_EQ(web::gInternalFiles.AddressOf(std::string("IW_GFX_") + n),
              std::string("/files/") + n + ".gif");
    EXPECT_TRUE(web::gInternalFiles.Find(std::string("/files/") + n + ".gif").has_value()) << n;
  }
  EXPECT_EQ(f->btAddPermisson->GetCaption(), "Add Permission");
  EXPECT_EQ(f->btAddGroup->GetCaption(), "Add Group ...");
  std::string html = App->RenderActivePage();
  EXPECT_TRUE(f->IsPostBack);
  EXPECT_NE(html.find("<title>Rights &amp; &lt;roles&gt;</title>"), std::string::npos);
}

TEST_F(SecDlgTest, ShowGroupsOffHidesTwoPagesButFillsTheirTrees) {
  Dlg().SetShowGroups(false);
  TIWSecDlgForm& f = Open();
  EXPECT_TRUE(f.IWTabControl1Page0->GetTabVisible());
  EXPECT_FALSE(f.IWTabControl1Page1->GetTabVisible());
  EXPECT_FALSE(f.IWTabControl1Page2->GetTabVisible());
  // Two permissions of Staff, one of Admins and the three groups make 6 items, so the trees are
  // filled although their pages are hidden.
  EXPECT_EQ(Tree(f.tvGroups).size(), 6u);
  // A hidden page's tree cannot be clicked, not even by a hand-made request.
  TIWTreeViewItem* admins = Find(f.tvGroups, "Admins");
  // The request names an item that really exists, so it is the hidden page that makes the server
  // refuse it and not an unknown item.
  web::TEventResult r = Session->Submit("tvGroups", "item", {}, {"item=" + admins->GetName()});
  EXPECT_NE(r.Status, web::TEventResult::Done);
  EXPECT_EQ(f.tvGroupsIndex, -1);
}

// --- the fills ---

TEST_F(SecDlgTest, FirstRenderingFillsTheSixTrees) {
  // Open submits the click and the answer renders the form, so the trees are already filled when
  // it returns.
  TIWSecDlgForm& f = Open();
  // ALICE's Print row differs in letter case: not hers in the tree.
  EXPECT_EQ(Tree(f.tvUsers), (Names{"alice", "  Edit", "bob", "  View", "  Print", "<b>&co"}));
  EXPECT_EQ(Tree(f.tvUserMembers), (Names{"alice", "bob", "<b>&co"}));
  EXPECT_EQ(Tree(f.tvGroups), (Names{"Admins", "  Admin", "Staff", "  Print", "  View", "R&D"}));
  // Membership is looked up ignoring case: "staff"/"Alice" makes alice a member of Staff.
  EXPECT_EQ(Tree(f.tvGroupMembers),
            (Names{"Admins", "  alice", "Staff", "  alice", "  bob", "R&D"}));
  // Every row of the permission table is an item: Edit of two forms is listed twice.
  EXPECT_EQ(Tree(f.tvPermissions), (Names{"Edit", "View", "Edit", "Admin"}));
  EXPECT_EQ(Tree(f.tvPermGroups), Tree(f.tvPermissions));

  // The caption is markup and therefore escaped, while TreeItemName gives back the plain name.
  // Users and groups carry their picture for the folder states as well; a permission below them
  // has none there.
  TIWTreeViewItem* markup = Find(f.tvUsers, "<b>&co");
  EXPECT_EQ(markup->GetCaption(), "&lt;b&gt;&amp;co");
  EXPECT_EQ(markup->GetImageDocument(), "/files/user.gif");
  EXPECT_EQ(markup->GetImageOpenFolder(), "/files/user.gif");
  EXPECT_EQ(Find(f.tvGroups, "Admins")->GetImageClosedFolder(), "/files/groups.gif");
  EXPECT_EQ(Find(f.tvGroups, "Admin", "Admins")->GetImageDocument(), "/files/permission.gif");
  EXPECT_EQ(Find(f.tvGroups, "Admin", "Admins")->GetImageOpenFolder(), "");
  EXPECT_EQ(Find(f.tvGroupMembers, "bob", "Staff")->GetImageDocument(), "/files/user.gif");
  EXPECT_EQ(Session->Page().find("<b>&co"), std::string::npos);
  EXPECT_NE(Session->Page().find("&lt;b&gt;&amp;co"), std::string::npos);
  EXPECT_NE(Session->Page().find("R&amp;D"), std::string::npos);

  // Item names are the tree's name and a number, unique in the tree.
  std::set<std::string> names;
  for (int i = 0; i < f.tvUsers->Items().Count(); ++i)
    names.insert(f.tvUsers->Items().Items(i)->GetName());
  // Three users and three permissions. Permissions share the numbering with their owners, so a
  // name is unique in the whole tree and not just among siblings.
  EXPECT_EQ(names.size(), 6u);
  EXPECT_TRUE(names.count("tvUsers0"));

  // Later renderings do not read the tables again.
  sectest::AppendRows(*H().Users, {{{"LoginName", S("dave")}}});
  App->RenderActivePage();
  // Four would mean that dave had been read. A new row reaches a tree through a refill, not
  // through another rendering.
  EXPECT_EQ(Tree(f.tvUserMembers).size(), 3u);
}

TEST_F(SecDlgTest, EmptyUserTableLeavesOnlyAddUserAndClose) {
  // Delete leaves the cursor on the following record, so the loop needs no Next and ends at Eof.
  H().Users->Open();
  while (!H().Users->Eof()) H().Users->Delete();
  H().Users->Close();
  TIWSecDlgForm& f = Open();
  EXPECT_TRUE(Tree(f.tvUsers).empty());
  EXPECT_TRUE(Tree(f.tvUserMembers).empty());
  // The membership rows are still in their table, but they name users that no longer exist, so the
  // groups appear without members.
  EXPECT_EQ(Tree(f.tvGroupMembers), (Names{"Admins", "Staff", "R&D"}));
  EXPECT_EQ(Enabled({f.btAddPermisson, f.btRemovePermission, f.btAddUser, f.btEditUser, f.btRemove,
                     f.btClose}),
            (Names{"btAddUser", "btClose"}));
}

// --- selection ---

TEST_F(SecDlgTest, ClickMovesTheHighlight) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "<b>&co");
  TIWTreeViewItem* markup = Find(f.tvUsers, "<b>&co");
  // The index counts permissions too: alice 0, Edit 1, bob 2, View 3, Print 4 and this user 5.
  EXPECT_EQ(f.tvUsersIndex, 5);
  EXPECT_EQ(f.tvUsers->GetSelected(), markup);
  EXPECT_EQ(f.tvUsers->GetScrollToName(), markup->GetName());
  EXPECT_EQ(markup->GetFont()->GetColor(), web::clWhite);
  // The highlight is wrapped around the escaped name. Moving the selection has to take the span
  // off again and restore the colour, which the checks after the next click confirm.
  EXPECT_EQ(markup->GetCaption(), "<span style=\"background-color:blue\">&lt;b&gt;&amp;co</span>");
  Click(f.tvUsers, "bob");
  EXPECT_EQ(markup->GetFont()->GetColor(), web::clBlue);
  EXPECT_EQ(markup->GetCaption(), "&lt;b&gt;&amp;co");
  EXPECT_EQ(Find(f.tvUsers, "bob")->GetFont()->GetColor(), web::clWhite);
  EXPECT_EQ(f.tvUsersIndex, 2);
  // The highlight reaches the page as markup; the name inside stays text.
  EXPECT_NE(Session->Page().find("<span style=\"background-color:blue\">bob</span>"),
            std::string::npos);
}

// The browser posts the trees' clicks asynchronously: the answer carries the items whose look
// changed and the buttons that follow the selection, not the trees.
TEST_F(SecDlgTest, AsyncClicksAnswerWithTheChangedItemsAndButtons) {
  TIWSecDlgForm& f = Open();
  // EXPECT is used because ASSERT cannot leave a lambda that returns a value. A missing item is
  // then posted with an empty name instead of being dereferenced.
  auto click = [&](TIWTreeView* t, const std::string& name, const std::string& parent = "") {
    TIWTreeViewItem* item = Find(t, name, parent);
    EXPECT_NE(item, nullptr) << name;
    return Session->Async(t->HTMLName(), "item", {}, {"item=" + (item ? item->GetName() : "")});
  };
  // Flattens the answer to "tree item" pairs in the order sent, so the expected lists below check
  // the order of the updates as well as their number.
  auto items = [](const web::TEventResult& r) {
    Names out;
    for (const web::TItemUpdate& u : r.ItemUpdates)
      for (const web::TItemOp& op : u.Ops) out.push_back(u.Id + " " + op.Item);
    return out;
  };
  auto controls = [](const web::TEventResult& r) {
    Names out;
    for (const auto& [id, html] : r.Updates) out.push_back(id);
    return out;
  };
  web::TEventResult r = click(f.tvUsers, "bob");
  ASSERT_EQ(r.Status, web::TEventResult::Done) << r.Error;
  const std::string bob = Find(f.tvUsers, "bob")->GetName(), alice = Find(f.tvUsers, "alice")->GetName();
  EXPECT_EQ(items(r), (Names{"tvUsers " + bob, "tvUsers " + alice}));  // alice had the tab stop
  // The sessions panel follows the chosen user.
  EXPECT_EQ(controls(r), (Names{"btEditUser", "btRemove", "lbUserSessions"}));
  // A user is already selected, so choosing a permission completes the pair that btAddPermisson
  // needs. The first item is in the answer because it gives up the tab stop, as alice did above.
  r = click(f.tvPermissions, "Admin");
  EXPECT_EQ(items(r), (Names{"tvPermissions " + Find(f.tvPermissions, "Admin")->GetName(),
                             "tvPermissions " + f.tvPermissions->Items()[0]->GetName()}));
  EXPECT_EQ(controls(r), Names{"btAddPermisson"});
  r = click(f.tvUsers, "alice");
  EXPECT_EQ(items(r), (Names{"tvUsers " + bob, "tvUsers " + alice}));
  // btEditUser is missing because it looks the same for bob and for alice; a control that did not
  // change is not sent.
  EXPECT_EQ(controls(r), (Names{"btRemove", "lbUserSessions"}));  // both name alice now
  EXPECT_EQ(f.tvUsersIndex, 0);
  EXPECT_EQ(Find(f.tvUsers, "bob")->GetFont()->GetColor(), web::clBlue);
  // A grant adds one item; the click on it after the page came back is as small.
  ASSERT_TRUE(Press(f.btAddPermisson));
  r = click(f.tvUsers, "Admin", "alice");
  EXPECT_EQ(items(r), (Names{"tvUsers " + alice, "tvUsers " + Find(f.tvUsers, "Admin", "alice")->GetName()}));
  // The selection moves from alice to one of her own permissions. Withdrawing becomes possible and
  // deleting the user does not, while the sessions panel stays out of the answer because the user
  // is still alice.
  EXPECT_EQ(controls(r), (Names{"btRemovePermission", "btRemove"}));
}

TEST_F(SecDlgTest, ButtonsFollowTheSelectionsAndTheCanFlags) {
  TIWSecDlgForm& f = Open();
  auto users = [&] {
    return Enabled({f.btAddPermisson, f.btRemovePermission, f.btEditUser, f.btRemove});
  };
  EXPECT_EQ(users(), Names{});
  Click(f.tvUsers, "Edit", "alice");
  // A selected permission also stands for its user, so editing him is possible, but btRemove needs
  // the user item itself.
  EXPECT_EQ(users(), (Names{"btRemovePermission", "btEditUser"}));
  Click(f.tvUsers, "alice");
  EXPECT_EQ(users(), (Names{"btEditUser", "btRemove"}));
  Click(f.tvPermissions, "View");
  // Granting needs a selection in both trees: the user was there already, and the permission adds
  // the button.
  EXPECT_EQ(users(), (Names{"btAddPermisson", "btEditUser", "btRemove"}));

  auto groups = [&] {
    return Enabled({f.btAddPermGroup, f.btRemovePermGroup, f.btEditGroup, f.btRemoveGroup});
  };
  Click(f.tvGroups, "Print", "Staff");
  // The group page follows the same pattern as the user page: a permission enables withdrawing and
  // editing, and the group item enables deletion.
  EXPECT_EQ(groups(), (Names{"btRemovePermGroup", "btEditGroup"}));
  Click(f.tvPermGroups, "Admin");
  Click(f.tvGroups, "Staff");
  EXPECT_EQ(groups(), (Names{"btAddPermGroup", "btEditGroup", "btRemoveGroup"}));

  auto members = [&] {
    return Enabled({f.btAddPermMembers, f.btRemovePermMembers, f.btRemoveMembers});
  };
  Click(f.tvGroupMembers, "Staff");
  // A selected group is enough to enable this button, although its action removes nothing until a
  // member is selected.
  EXPECT_EQ(members(), Names{"btRemovePermMembers"});
  Click(f.tvUserMembers, "bob");
  // The user selected here serves two buttons: with the group he can be made a member, and on his
  // own he can be deleted.
  EXPECT_EQ(members(), (Names{"btAddPermMembers", "btRemovePermMembers", "btRemoveMembers"}));
  EXPECT_TRUE(f.btClose->GetEnabled() && f.btCloseGroup->GetEnabled() &&
              f.btCloseMembers->GetEnabled());
}

TEST_F(SecDlgTest, CanFlagsKeepTheirButtonsDisabledAndTheirActionsOff) {
  // Set before the form is opened, so that the first rendering already shows their effect.
  // CanAddGroup and CanEditUser keep their default of true and serve as the contrast.
  Dlg().SetCanDeleteUser(false);
  Dlg().SetCanEditGroup(false);
  Dlg().SetCanDeleteGroup(false);
  Dlg().SetCanAddUser(false);
  TIWSecDlgForm& f = Open();
  EXPECT_FALSE(f.btAddUser->GetEnabled());
  EXPECT_TRUE(f.btAddGroup->GetEnabled());
  Click(f.tvUsers, "bob");
  Click(f.tvUserMembers, "bob");
  Click(f.tvGroups, "Staff");
  EXPECT_EQ(Enabled({f.btRemove, f.btRemoveMembers, f.btEditGroup, f.btRemoveGroup, f.btEditUser}),
            Names{"btEditUser"});
  // Even called directly, the actions do nothing.
  f.btRemoveClick(nullptr);
  f.btRemoveMembersClick(nullptr);
  f.btRemovePermGroupClick(nullptr);
  // All three users and all three groups are left: the handlers check the flags themselves and do
  // not rely on the disabled buttons.
  EXPECT_EQ(Read(H().Users, {"LoginName"}).size(), 3u);
  EXPECT_EQ(Read(H().Groups, {"GroupName"}).size(), 3u);
  EXPECT_TRUE(Events.empty());
}

// --- actions ---

TEST_F(SecDlgTest, GrantingAPermissionToAUserWritesOneRowAndAddsOneItem) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "Edit", "alice");  // a permission stands for its user
  Click(f.tvPermissions, "View");
  ASSERT_TRUE(Press(f.btAddPermisson));
  // The new item becomes the last child of alice, at index 2, and moves bob from 2 to 3. The
  // selected Edit at index 1 comes before it and keeps its place.
  EXPECT_EQ(Tree(f.tvUsers),
            (Names{"alice", "  Edit", "  View", "bob", "  View", "  Print", "<b>&co"}));
  EXPECT_EQ(Find(f.tvUsers, "View", "alice")->GetImageDocument(), "/files/permission.gif");
  // The selections stay.
  EXPECT_EQ(f.tvUsers->GetSelected(), Find(f.tvUsers, "Edit", "alice"));
  // The index and the selected item are kept separately, so both must still mean the same item
  // after an insertion.
  EXPECT_EQ(f.tvUsers->Items().Items(f.tvUsersIndex), f.tvUsers->GetSelected());
  EXPECT_EQ(f.tvPermissionsIndex, 1);
  ASSERT_TRUE(Press(f.btAddPermisson));  // held already: no row, no item
  EXPECT_EQ(Tree(f.tvUsers).size(), 7u);
  // The second press added no row. "ALICE" with Print is not touched, since grants go by the exact
  // spelling of the user.
  EXPECT_EQ(Read(H().UserAccess, {"UserName", "Permission"}), (Rows{{"alice", "Edit"},
                                                                    {"ALICE", "Print"},
                                                                    {"bob", "View"},
                                                                    {"bob", "Print"},
                                                                    {"alice", "View"}}));
}

TEST_F(SecDlgTest, WithdrawingAUsersPermission) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "bob");
  // Called directly because the button is disabled while a user is selected. The handler has to
  // make the same check, or it would act on a name that is no permission.
  f.btRemovePermissionClick(nullptr);  // a user selected: nothing happens
  EXPECT_EQ(Read(H().UserAccess, {"UserName"}).size(), 4u);
  Click(f.tvUsers, "View", "bob");
  ASSERT_TRUE(Press(f.btRemovePermission));
  EXPECT_EQ(Tree(f.tvUsers), (Names{"alice", "  Edit", "bob", "  Print", "<b>&co"}));
  // The selected item is gone, so the selection is cleared and not passed on to the item that took
  // its index.
  EXPECT_EQ(f.tvUsersIndex, -1);
  EXPECT_EQ(f.tvUsers->GetSelected(), nullptr);
  EXPECT_FALSE(f.btRemovePermission->GetEnabled());
  EXPECT_EQ(Read(H().UserAccess, {"UserName", "Permission"}),
            (Rows{{"alice", "Edit"}, {"ALICE", "Print"}, {"bob", "Print"}}));
}

// Names run from tvUsers0 to tvUsers5 after the fill. Removing View leaves five items, so a number
// taken from the count would give the new item tvUsers5, which "<b>&co" already has. The browser
// sends an item by its name, and a repeated one could select the wrong item.
TEST_F(SecDlgTest, ItemNamesStayUniqueAfterADeletion) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "View", "bob");
  ASSERT_TRUE(Press(f.btRemovePermission));
  Click(f.tvUsers, "alice");
  Click(f.tvPermissions, "Admin");
  ASSERT_TRUE(Press(f.btAddPermisson));
  std::set<std::string> names;
  for (int i = 0; i < f.tvUsers->Items().Count(); ++i)
    names.insert(f.tvUsers->Items().Items(i)->GetName());
  EXPECT_EQ(names.size(), Tree(f.tvUsers).size());
  // A click on the new item reaches it, not another.
  Click(f.tvUsers, "Admin", "alice");
  EXPECT_EQ(f.tvUsers->GetSelected(), Find(f.tvUsers, "Admin", "alice"));
}

TEST_F(SecDlgTest, GroupPermissionsAreGrantedAndWithdrawnByBothRemoveButtons) {
  TIWSecDlgForm& f = Open();
  Click(f.tvGroups, "R&D");
  Click(f.tvPermGroups, "Edit");
  ASSERT_TRUE(Press(f.btAddPermGroup));
  EXPECT_EQ(Tree(f.tvGroups),
            (Names{"Admins", "  Admin", "Staff", "  Print", "  View", "R&D", "  Edit"}));
  // A grant is appended, so the new row is the last one.
  EXPECT_EQ(Read(H().GroupAccess, {"GroupName", "Permission"}).back(), (Names{"R&D", "Edit"}));
  // "Remove" withdraws a selected permission just as "Remove Permission" does.
  Click(f.tvGroups, "Print", "Staff");
  f.btRemoveGroup->SetEnabled(true);  // as a hand-made page would have it
  // The handler gets btRemoveGroup as its sender while a permission is selected. What is withdrawn
  // depends on the selected item, so the group itself must survive.
  f.btRemovePermGroupClick(f.btRemoveGroup);
  EXPECT_EQ(f.tvGroupsIndex, -1);
  Click(f.tvGroups, "Edit", "R&D");
  ASSERT_TRUE(Press(f.btRemovePermGroup));
  EXPECT_EQ(Tree(f.tvGroups), (Names{"Admins", "  Admin", "Staff", "  View", "R&D"}));
  EXPECT_EQ(Read(H().GroupAccess, {"GroupName", "Permission"}),
            (Rows{{"Admins", "Admin"}, {"Staff", "View"}}));
  // All three groups remain and no event was fired, although one of the two withdrawals came
  // through the button that otherwise deletes groups.
  EXPECT_EQ(Read(H().Groups, {"GroupName"}).size(), 3u);
  EXPECT_TRUE(Events.empty());
}

TEST_F(SecDlgTest, DeletingAGroupRemovesItsPermissionsAndMemberships) {
  TIWSecDlgForm& f = Open();
  Click(f.tvGroups, "Staff");
  // A member of the doomed group is selected in the other tree, so that the test also covers
  // clearing a selection whose item disappears with the refill.
  Click(f.tvGroupMembers, "bob", "Staff");
  ASSERT_TRUE(Press(f.btRemoveGroup));
  EXPECT_EQ(Events, Names{"group deleted Staff"});
  EXPECT_EQ(Read(H().Groups, {"GroupName"}), (Rows{{"Admins"}, {"R&D"}}));
  // Both rows of Staff are gone. The membership spelt "staff" goes as well, as the next check
  // shows: memberships are matched ignoring letter case.
  EXPECT_EQ(Read(H().GroupAccess, {"GroupName", "Permission"}), (Rows{{"Admins", "Admin"}}));
  // A later group of the same name starts with no members.
  EXPECT_EQ(Read(H().GroupMembers, {"GroupName", "UserName"}), (Rows{{"Admins", "alice"}}));
  EXPECT_EQ(Tree(f.tvGroups), (Names{"Admins", "  Admin", "R&D"}));
  EXPECT_EQ(Tree(f.tvGroupMembers), (Names{"Admins", "  alice", "R&D"}));
  EXPECT_EQ(f.tvGroupsIndex, -1);
  EXPECT_EQ(f.tvGroupMembersIndex, -1);
  EXPECT_EQ(f.tvGroupMembers->GetSelected(), nullptr);
}

TEST_F(SecDlgTest, AGroupGoneMeanwhileFiresNoEventButTheTreesAreRefilled) {
  TIWSecDlgForm& f = Open();
  Click(f.tvGroups, "R&D");
  // An exact search, asserted because Delete removes whatever record is current; without a match
  // it would remove another group.
  ASSERT_TRUE(H().Groups->Locate("GroupName", S("R&D"), db::loNone));
  H().Groups->Delete();  // another session
  ASSERT_TRUE(Press(f.btRemoveGroup));
  // The event reports a row that was really deleted. Here there was none left to delete, but the
  // trees are refilled so that the stale item goes away.
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Tree(f.tvGroups), (Names{"Admins", "  Admin", "Staff", "  Print", "  View"}));
}

TEST_F(SecDlgTest, DeletingAUserRemovesHisPermissionsAndMemberships) {
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "bob");
  ASSERT_TRUE(Press(f.btRemove));
  EXPECT_EQ(Events, Names{"user deleted bob"});
  // His two permissions and his place in Staff go with him, while the rows of alice stay in each
  // of their spellings.
  EXPECT_EQ(Read(H().Users, {"LoginName"}), (Rows{{"alice"}, {"<b>&co"}}));
  EXPECT_EQ(Read(H().UserAccess, {"UserName", "Permission"}),
            (Rows{{"alice", "Edit"}, {"ALICE", "Print"}}));
  EXPECT_EQ(Read(H().GroupMembers, {"GroupName", "UserName"}),
            (Rows{{"Admins", "alice"}, {"staff", "Alice"}}));
  EXPECT_EQ(Tree(f.tvUsers), (Names{"alice", "  Edit", "<b>&co"}));
  EXPECT_EQ(Tree(f.tvUserMembers), (Names{"alice", "<b>&co"}));
  EXPECT_EQ(f.tvUsersIndex, -1);
  // The membership tree shows him until the groups are refilled.
  EXPECT_EQ(Tree(f.tvGroupMembers),
            (Names{"Admins", "  alice", "Staff", "  alice", "  bob", "R&D"}));
  // The groups are read again, and bob no longer has a row to appear from.
  f.RefreshGroups();
  EXPECT_EQ(Tree(f.tvGroupMembers), (Names{"Admins", "  alice", "Staff", "  alice", "R&D"}));
}

TEST_F(SecDlgTest, DeletingAUserFromTheMembershipPageRemovesHisRowsAndFiresNothing) {
  TIWSecDlgForm& f = Open();
  Click(f.tvGroupMembers, "Staff");
  // A group is selected but no user, so nothing may be deleted. The row checks below would show a
  // missing user.
  f.btRemoveMembersClick(nullptr);  // nothing selected in the users' tree
  Click(f.tvUserMembers, "bob");
  ASSERT_TRUE(Press(f.btRemoveMembers));
  // Unlike btRemove on the users' page, this deletion is not reported, although it removes the
  // same rows.
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Read(H().Users, {"LoginName"}), (Rows{{"alice"}, {"<b>&co"}}));
  EXPECT_EQ(Read(H().UserAccess, {"UserName"}), (Rows{{"alice"}, {"ALICE"}}));
  EXPECT_EQ(Read(H().GroupMembers, {"UserName"}), (Rows{{"alice"}, {"Alice"}}));
  EXPECT_EQ(Tree(f.tvUserMembers), (Names{"alice", "<b>&co"}));
  EXPECT_EQ(f.tvUserMembersIndex, -1);
}

TEST_F(SecDlgTest, AddingAndRemovingMembers) {
  TIWSecDlgForm& f = Open();
  Click(f.tvGroupMembers, "alice", "Admins");  // a member stands for his group
  Click(f.tvUserMembers, "<b>&co");
  ASSERT_TRUE(Press(f.btAddPermMembers));
  // The group comes from the parent of the selected member, so the new member joins Admins, after
  // alice.
  EXPECT_EQ(Tree(f.tvGroupMembers),
            (Names{"Admins", "  alice", "  <b>&co", "Staff", "  alice", "  bob", "R&D"}));
  ASSERT_TRUE(Press(f.btAddPermMembers));  // a member already: nothing more
  // Three seeded rows and one new one; the second press wrote nothing.
  EXPECT_EQ(Read(H().GroupMembers, {"GroupName", "UserName"}).size(), 4u);
  EXPECT_EQ(f.tvGroupMembers->GetSelected(), Find(f.tvGroupMembers, "alice", "Admins"));

  Click(f.tvGroupMembers, "Staff");
  f.btRemovePermMembersClick(nullptr);  // a group selected: nothing happens
  EXPECT_EQ(Read(H().GroupMembers, {"GroupName"}).size(), 4u);
  Click(f.tvGroupMembers, "bob", "Staff");
  ASSERT_TRUE(Press(f.btRemovePermMembers));
  EXPECT_EQ(Tree(f.tvGroupMembers),
            (Names{"Admins", "  alice", "  <b>&co", "Staff", "  alice", "R&D"}));
  // Only the row of bob in Staff is gone. "staff"/"Alice" still counts for the same group and
  // keeps its own spelling.
  EXPECT_EQ(Read(H().GroupMembers, {"GroupName", "UserName"}),
            (Rows{{"Admins", "alice"}, {"staff", "Alice"}, {"Admins", "<b>&co"}}));
}

TEST_F(SecDlgTest, EveryCloseButtonReleasesTheForm) {
  // Pointers to members are used because each turn opens a new form, and the button has to be
  // looked up in that one.
  for (web::TIWButton* TIWSecDlgForm::*close :
       {&TIWSecDlgForm::btClose, &TIWSecDlgForm::btCloseGroup, &TIWSecDlgForm::btCloseMembers}) {
    TIWSecDlgForm& f = Open();
    ASSERT_TRUE(Press(f.*close));
    // The checks go through the application because f refers to a form that has been released by
    // now. A count of 1 leaves just the host page.
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_EQ(App->Forms().size(), 1u);
  }
}

TEST_F(SecDlgTest, EditFormsReportBackThroughTheDialogsEvents) {
  std::vector<std::string> seen;
  Dlg().SetOnUserAdded([&](cmp::TObject* s, const std::string& n) {
    seen.push_back("user added " + n + (s == &Dlg() ? "" : " (wrong sender)"));
  });
  Dlg().SetOnUserEdited([&](cmp::TObject* s, const std::string& n) {
    seen.push_back("user edited " + n + (s == &Dlg() ? "" : " (wrong sender)"));
  });
  Dlg().SetOnGroupAdded([&](cmp::TObject* s, const std::string& n) {
    seen.push_back("group added " + n + (s == &Dlg() ? "" : " (wrong sender)"));
  });
  TIWSecDlgForm& f = Open();
  Click(f.tvUsers, "bob");
  // The row an edit form would have saved. RefreshFromUserSubForm reads the table again, so it has
  // to be there first.
  sectest::AppendRows(*H().Users, {{{"LoginName", S("dave")}}});
  // This state decides whether the refresh reports an addition or an edit. It is set by hand
  // because no edit form is opened here.
  f.FUserState = userAdd;
  f.RefreshFromUserSubForm(nullptr, "dave");
  EXPECT_EQ(Tree(f.tvUserMembers), (Names{"alice", "bob", "<b>&co", "dave"}));
  // bob was selected before; the refill replaces the items, so no selection is carried over.
  EXPECT_EQ(f.tvUsersIndex, -1);
  f.FUserState = userEdit;
  f.RefreshFromUserSubForm(nullptr, "dave");
  f.FGroupState = groupAdd;
  // "Ops" has no row in the group table. The event passes on the name it was given and does not
  // depend on the refill finding it.
  f.RefreshFromGroupSubForm(nullptr, "Ops");
  f.FGroupState = groupEdit;
  f.RefreshFromGroupSubForm(nullptr, "Ops");  // no host handler: nothing
  EXPECT_EQ(seen, (Names{"user added dave", "user edited dave", "group added Ops"}));
  // A dialog freed before its form takes its events along.
  delete Page->SecurityDlg;
  // The fixture must not keep the freed pointer. Dlg() dereferences it, so it cannot be called
  // from here on.
  Page->SecurityDlg = nullptr;
  f.RefreshFromUserSubForm(nullptr, "dave");
  // The state was last set to userEdit, so a dialog still alive would have added a fourth entry.
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
