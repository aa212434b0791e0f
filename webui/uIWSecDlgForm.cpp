// SPDX-License-Identifier: MIT
#include "webui/uIWSecDlgForm.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/uSecAdmin.h"
#include "platform/web/Html.h"
#include "platform/web/InternalFiles.h"
#include "platform/components/TextUtils.h"
#include "webui/uIWUserSessions.h"

namespace secweb {

using web::TIWTreeView;
using web::TIWTreeViewItem;
using F = TIWSecDlgForm;

namespace {

// Runs the administration page: six trees over the security manager's tables, with buttons that
// grant, withdraw, add, edit and delete. The first render fills the trees, and each render then
// sets the counts, buttons and sessions panel from the current selections. Clicks on a tree merely
// record the selection, which the button handlers turn back into names for the data layer. After a
// change a handler either patches the tree or refills it, and raises the matching event if one is
// assigned. Users must be filled before groups, because the membership tree takes its user names
// from the user list.
constexpr const char* kUserPicture = "/files/user.gif";
constexpr const char* kGroupPicture = "/files/groups.gif";
constexpr const char* kPermissionPicture = "/files/permission.gif";

// The tree's items in list order, taken before a walk that adds to the tree.
std::vector<TIWTreeViewItem*> AllItems(const TIWTreeView* Tree) {
  std::vector<TIWTreeViewItem*> out;
  for (int i = 0; i < Tree->Items().Count(); ++i) out.push_back(Tree->Items().Items(i));
  return out;
}

// The data set of a binding; a binding the host left without one cannot be shown.
db::TDataSet& TableOf(const sec::TvixBindary& Binding, const char* What) {
  db::TDataSet* ds = Binding.DataSet();
  if (!ds)
    throw cmp::Exception(std::string("The security manager's ") + What +
                         " binding has no data source");
  return *ds;
}

// One walk of an access table: the values of ValueColumn by the exact text of OwnerColumn, in
// table order, as a fill that walked the table once per owner would find them.
using TNamesByOwner = std::unordered_map<std::string, std::vector<std::string>>;
// Rows (ann, read), (bob, read), (ann, write) give ann the list read, write and bob the list read.
// Duplicate rows are kept. The walk moves the cursor of the manager's own data set, so code that
// needs a certain row must locate it afterwards.
TNamesByOwner ReadNamesByOwner(db::TDataSet& Table, const std::string& OwnerColumn,
                               const std::string& ValueColumn) {
  db::TField* owner = Table.FieldByName(OwnerColumn);
  db::TField* value = Table.FieldByName(ValueColumn);
  TNamesByOwner out;
  for (Table.First(); !Table.Eof(); Table.Next())
    out[owner->AsString()].push_back(value->AsString());
  return out;
}

// One walk of the membership table, keyed as the binding's Locate on the pair compares: text
// columns ignoring letter case (Unicode folding), others exactly; a null cell matches no name.
struct TMemberPairs {
  // ReadMemberPairs sets both flags from the column types before it adds the first pair. Keys must
  // come from UserKey and GroupKey on both the storing and the searching side: with folding on,
  // "Ann" and "ANN" share one key, with it off they are two names.
  bool FoldUser = true, FoldGroup = true;
  std::unordered_map<std::string, std::unordered_set<std::string>> UsersOf;  // by group key
  std::string UserKey(const std::string& Name) const {
    return FoldUser ? cmp::FoldCase(Name) : Name;
  }
  std::string GroupKey(const std::string& Name) const {
    return FoldGroup ? cmp::FoldCase(Name) : Name;
  }
};

bool IsTextField(const db::TField* F) {
  return F->DataType() == db::ftString || F->DataType() == db::ftWideString;
}

TMemberPairs ReadMemberPairs(db::TDataSet& Table, const std::string& UserColumn,
                             const std::string& GroupColumn) {
  db::TField* user = Table.FieldByName(UserColumn);
  db::TField* group = Table.FieldByName(GroupColumn);
  // The flags must be final before the walk, since they decide the keys stored. With text columns,
  // the rows (Ann, Staff) and (ANN, STAFF) fold to the same pair, and the set keeps it once, so
  // the tree will not show the member twice on their account.
  TMemberPairs out;
  out.FoldUser = IsTextField(user);
  out.FoldGroup = IsTextField(group);
  for (Table.First(); !Table.Eof(); Table.Next())
    if (!user->IsNull() && !group->IsNull())
      out.UsersOf[out.GroupKey(group->AsString())].insert(out.UserKey(user->AsString()));
  return out;
}

}  // namespace

// Makes controls and handlers known by the names the loaded layout uses. The texts are not checked
// by the compiler: renaming a member in C++ leaves its text as it was, and a spelling such as
// btAddPermisson has to stay the same here and in the layout.
CMP_REGISTER_CLASS(TIWSecDlgForm, b) {
  b.Field("IWRegion1", &F::IWRegion1);
  b.Field("IWRegion2", &F::IWRegion2);
  b.Field("IWImageFile1", &F::IWImageFile1);
  b.Field("lbFormPolicy", &F::lbFormPolicy);
  b.Field("tabPermissions", &F::tabPermissions);
  b.Field("IWTabControl1Page0", &F::IWTabControl1Page0);
  b.Field("IWTabControl1Page1", &F::IWTabControl1Page1);
  b.Field("IWTabControl1Page2", &F::IWTabControl1Page2);
  b.Field("lbUsers", &F::lbUsers);
  b.Field("lbPermissions", &F::lbPermissions);
  b.Field("tvUsers", &F::tvUsers);
  b.Field("tvPermissions", &F::tvPermissions);
  b.Field("btAddPermisson", &F::btAddPermisson);
  b.Field("btRemovePermission", &F::btRemovePermission);
  b.Field("btAddUser", &F::btAddUser);
  b.Field("btEditUser", &F::btEditUser);
  b.Field("btRemove", &F::btRemove);
  b.Field("btClose", &F::btClose);
  b.Field("lbGroups", &F::lbGroups);
  b.Field("IWLabel2", &F::IWLabel2);
  b.Field("tvGroups", &F::tvGroups);
  b.Field("tvPermGroups", &F::tvPermGroups);
  b.Field("btAddPermGroup", &F::btAddPermGroup);
  b.Field("btRemovePermGroup", &F::btRemovePermGroup);
  b.Field("btAddGroup", &F::btAddGroup);
  b.Field("btEditGroup", &F::btEditGroup);
  b.Field("btRemoveGroup", &F::btRemoveGroup);
  b.Field("btCloseGroup", &F::btCloseGroup);
  b.Field("IWLabel1", &F::IWLabel1);
  b.Field("IWLabel3", &F::IWLabel3);
  b.Field("tvGroupMembers", &F::tvGroupMembers);
  b.Field("tvUserMembers", &F::tvUserMembers);
  b.Field("btAddPermMembers", &F::btAddPermMembers);
  b.Field("btRemovePermMembers", &F::btRemovePermMembers);
  b.Field("btRemoveMembers", &F::btRemoveMembers);
  b.Field("btCloseMembers", &F::btCloseMembers);
  b.Handler("IWAppFormCreate", &F::IWAppFormCreate);
  b.Handler("IWAppFormRender", &F::IWAppFormRender);
  b.Handler("tvUsersTreeItemClick", &F::tvUsersTreeItemClick);
  b.Handler("tvPermissionsTreeItemClick", &F::tvPermissionsTreeItemClick);
  b.Handler("tvPermGroupsTreeItemClick", &F::tvPermGroupsTreeItemClick);
  b.Handler("tvGroupsTreeItemClick", &F::tvGroupsTreeItemClick);
  b.Handler("tvGroupMembersTreeItemClick", &F::tvGroupMembersTreeItemClick);
  b.Handler("tvUserMembersTreeItemClick", &F::tvUserMembersTreeItemClick);
  b.Handler("btAddPermissonClick", &F::btAddPermissonClick);
  b.Handler("btRemovePermissionClick", &F::btRemovePermissionClick);
  b.Handler("btRemoveClick", &F::btRemoveClick);
  b.Handler("btAddPermGroupClick", &F::btAddPermGroupClick);
  b.Handler("btRemovePermGroupClick", &F::btRemovePermGroupClick);
  b.Handler("btAddPermMembersClick", &F::btAddPermMembersClick);
  b.Handler("btRemovePermMembersClick", &F::btRemovePermMembersClick);
  b.Handler("btRemoveMembersClick", &F::btRemoveMembersClick);
  b.Handler("btCloseClick", &F::btCloseClick);
  b.Handler("btAddUserClick", &F::btAddUserClick);
  b.Handler("btEditUserClick", &F::btEditUserClick);
  b.Handler("btAddGroupClick", &F::btAddGroupClick);
  b.Handler("btEditGroupClick", &F::btEditGroupClick);
}

// The layout is loaded in the constructor, so whoever creates the form can set titles, rights and
// page visibility on its controls directly afterwards.
TIWSecDlgForm::TIWSecDlgForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWSecDlgForm");
}

TIWSecDlgForm::~TIWSecDlgForm() = default;

void TIWSecDlgForm::SetSecurityManager(sec::TvixSecurityManager* Value) {
  FSecurityManager = Value;
}

void TIWSecDlgForm::SetEventSource(cmp::TComponent* Value) { FEventSource = Value; }

// The event functions hold a plain pointer to the dialog. Emptying them makes the later tests for
// an assigned event fail, so the form can go on working while no call reaches the destroyed
// dialog.
void TIWSecDlgForm::EventSourceGone() { FEvents = {}; }

// SetButtons later combines the edit and delete rights with the selection at each render. It does
// not touch the two add buttons, so their state comes from here alone. The click handlers test the
// rights again before acting.
void TIWSecDlgForm::SetRights(const TSecDlgRights& Value) {
  Rights = Value;
  btAddUser->SetEnabled(Rights.CanAddUser);
  btEditUser->SetEnabled(Rights.CanEditUser);
  btRemove->SetEnabled(Rights.CanDeleteUser);
  btAddGroup->SetEnabled(Rights.CanAddGroup);
  btEditGroup->SetEnabled(Rights.CanEditGroup);
  btRemoveGroup->SetEnabled(Rights.CanDeleteGroup);
}

// Puts the form in its starting state: first page, nothing selected, trees still to be filled. It
// must run once per form, because AddSearchBoxes creates new controls and appends to FSearches
// each time it is called.
void TIWSecDlgForm::IWAppFormCreate(cmp::TObject*) {
  tabPermissions->SetActivePage(0);
  IsPostBack = false;
  tvUsersIndex = tvPermissionsIndex = tvPermGroupsIndex = -1;
  tvGroupsIndex = tvGroupMembersIndex = tvUserMembersIndex = -1;
  web::gInternalFiles.Add("IW_GFX_user", kUserPicture);
  web::gInternalFiles.Add("IW_GFX_groups", kGroupPicture);
  web::gInternalFiles.Add("IW_GFX_permission", kPermissionPicture);
  web::gInternalFiles.Add("IW_GFX_userpermission", "/files/userpermission.gif");
  AddSearchBoxes();
  FSessionsPanel = std::make_unique<TUserSessionsPanel>(*this);
}

void TIWSecDlgForm::AddSearchBoxes() {
  // A tree's page holds at most this many items; the search box finds the others.
  constexpr int64_t kShownItems = 200;
  // Each kind of name occurs in two trees, one to list it and one to choose from on another page,
  // so the nouns repeat while every tree gets its own box and count.
  const std::pair<TIWTreeView*, const char*> trees[] = {
      {tvUsers, "users"},   {tvPermissions, "permissions"},  {tvGroups, "groups"},
      {tvPermGroups, "permissions"}, {tvGroupMembers, "groups"}, {tvUserMembers, "users"}};
  for (auto [tree, noun] : trees) {
    // A tree the layout does not provide is passed over and gets no entry in FSearches.
    if (!tree) continue;
    tree->SetShownLimit(kShownItems);
    auto* box = new web::TIWEdit(this);
    // The new controls take their names from the tree: tvUsers gets tvUsersSearch and
    // tvUsersFound. As each tree has its own name, these stay distinct within the form.
    box->SetName(tree->GetName() + "Search");
    box->SetParent(tree->GetParent());
    // Right edges line up: for a tree at left 10 with width 300, the box starts at 200 and ends at
    // 310. It begins 25 above the tree and is 21 high, which leaves a gap of 4.
    box->SetBounds(tree->GetLeft() + tree->GetWidth() - 110, tree->GetTop() - 25, 110, 21);
    box->SetHint(std::string("Search the ") + noun);
    box->SetShowHint(false);
    // The box comes before its tree, as one reads them.
    if (const int64_t t = tree->GetTabOrder(); t >= 0 && tree->GetParent()) {
      // Makes room in the tab order. With the tree at 3, the tree and all its siblings from 3
      // upwards move up by one, then the box takes 3 and the tree is at 4. The controls are
      // collected first, so no order changes while they are being chosen.
      std::vector<web::TIWControl*> after;
      for (web::TIWControl* c : tree->GetParent()->Controls())
        if (c != box && c->GetTabOrder() >= t) after.push_back(c);
      for (web::TIWControl* c : after) c->SetTabOrder(c->GetTabOrder() + 1);
      box->SetTabOrder(t);
    }
    auto* count = new web::TIWLabel(this);
    count->SetName(tree->GetName() + "Found");
    count->SetParent(tree->GetParent());
    count->SetBounds(tree->GetLeft(), tree->GetTop() + tree->GetHeight() + 2, 0, 0);
    count->SetLiveRegion(true);
    FSearches.push_back({tree, box, count, noun});
    // The handler keeps the position, not a pointer or reference, because later push_back calls
    // may move the entries of FSearches. Positions stay valid as long as entries are only
    // appended.
    const size_t at = FSearches.size() - 1;
    auto search = [this, at](cmp::TObject*, cmp::TStringList*) {
      const TTreeSearch& s = FSearches[at];
      s.Tree->SetFilter(s.Box->GetText());
      ShowSearchCount(s);
    };
    // The same search runs on both events, so text that arrives without a key press, such as a
    // paste with the mouse, is taken up too.
    box->SetOnAsyncKeyUp(search);
    box->SetOnAsyncChange(search);
  }
}

// Without a filter, 12 matching users read "12 users"; with one that matches 3, the label reads "3
// found".
void TIWSecDlgForm::ShowSearchCount(const TTreeSearch& s) {
  const int n = s.Tree->MatchCount();
  s.Count->SetCaption(std::to_string(n) + " " + (s.Tree->GetFilter().empty() ? s.Noun : "found"));
}

// The fill waits for the first render because the manager is set only after the form has been
// constructed. IsPostBack turns true after all three fills, so if one of them throws, the next
// render tries again. Later renders keep the trees, and changes reach them through the button
// handlers.
void TIWSecDlgForm::IWAppFormRender(cmp::TObject*) {
  if (!IsPostBack && FSecurityManager) {
    RefreshUsers();
    RefreshGroups();
    RefreshPermissions();
    IsPostBack = true;
  }
  // Counts are renewed at every render, since handlers may have added or removed items while a
  // filter was in force.
  for (const TTreeSearch& s : FSearches) ShowSearchCount(s);
  SetButtons();
  if (FSessionsPanel) {
    // RootOf lets a selected permission stand for the user above it, so the panel shows that
    // user's sessions. With nothing selected it gets an empty name.
    TIWTreeViewItem* user = RootOf(FUsers.Selected());
    FSessionsPanel->Show(user ? TreeItemName(user) : std::string(), true);
  }
}

// Derives button states from the selections. In the users tree a root is a user and a child is one
// of his permissions: selecting "ann" enables deleting her, selecting "read" beneath her enables
// withdrawing it instead. The groups tree follows the same scheme.
void TIWSecDlgForm::SetButtons() {
  TIWTreeViewItem* user = FUsers.Selected();
  TIWTreeViewItem* group = FGroups.Selected();
  TIWTreeViewItem* member = FGroupMembers.Selected();
  const bool permission = FPermissions.Selected();
  const bool permGroup = FPermGroups.Selected();
  const bool userMember = FUserMembers.Selected();
  btEditUser->SetEnabled(user && Rights.CanEditUser);
  btRemove->SetEnabled(user && !user->GetParentItem() && Rights.CanDeleteUser);
  btRemovePermission->SetEnabled(user && user->GetParentItem());
  btAddPermisson->SetEnabled(user && permission);
  btEditGroup->SetEnabled(group && Rights.CanEditGroup);
  btRemoveGroup->SetEnabled(group && !group->GetParentItem() && Rights.CanDeleteGroup);
  btRemovePermGroup->SetEnabled(group && group->GetParentItem());
  btAddPermGroup->SetEnabled(group && permGroup);
  btRemoveMembers->SetEnabled(userMember && Rights.CanDeleteUser);
  btRemovePermMembers->SetEnabled(member != nullptr);
  btAddPermMembers->SetEnabled(member && userMember);
  // Deleting a user or a group takes his rows with him: the browser asks first.
  auto ask = [](const char* what, TIWTreeViewItem* item) {
    return item ? std::string("Delete ") + what + " \"" + TreeItemName(item) + "\"?" : std::string();
  };
  // The question is rebuilt at each render so that it names the present selection, as in Delete
  // user "ann"?. A selected permission yields an empty text, since the delete button does not
  // apply to it.
  btRemove->SetConfirmation(ask("user", user && !user->GetParentItem() ? user : nullptr));
  btRemoveGroup->SetConfirmation(ask("group", group && !group->GetParentItem() ? group : nullptr));
  btRemoveMembers->SetConfirmation(ask("user", FUserMembers.Selected()));
}

// --- items ---

TIWTreeViewItem* TIWSecDlgForm::RootOf(TIWTreeViewItem* Item) {
  while (Item && Item->GetParentItem()) Item = Item->GetParentItem();
  // Null comes back as null, so callers can pass a possibly empty selection and test just the
  // result. A root is returned unchanged.
  return Item;
}

// The item's own name is the tree's HTML name plus a running number kept per tree. The fills here
// do not reset that number, so an item created after a refill does not take the name of one that
// was cleared.
TIWTreeViewItem* TIWSecDlgForm::AddItem(TIWTreeView* Tree, TIWTreeViewItem* Parent,
                                        const std::string& Name, const char* Picture, bool Folder) {
  TIWTreeViewItem* item =
      AddTreeItem(Tree, Parent, Name, Tree->HTMLName() + std::to_string(FNextItemNumber[Tree]++));
  item->SetImageDocument(Picture);
  if (Folder) {
    item->SetImageOpenFolder(Picture);
    item->SetImageClosedFolder(Picture);
  }
  return item;
}

// The tree clicks only note the item. Buttons, confirmations and the sessions panel follow from it
// in IWAppFormRender.
void TIWSecDlgForm::tvUsersTreeItemClick(cmp::TObject*, TIWTreeViewItem* AItem) {
  FUsers.Select(AItem);
}
void TIWSecDlgForm::tvPermissionsTreeItemClick(cmp::TObject*, TIWTreeViewItem* AItem) {
  FPermissions.Select(AItem);
}
void TIWSecDlgForm::tvPermGroupsTreeItemClick(cmp::TObject*, TIWTreeViewItem* AItem) {
  FPermGroups.Select(AItem);
}
void TIWSecDlgForm::tvGroupsTreeItemClick(cmp::TObject*, TIWTreeViewItem* AItem) {
  FGroups.Select(AItem);
}
void TIWSecDlgForm::tvGroupMembersTreeItemClick(cmp::TObject*, TIWTreeViewItem* AItem) {
  FGroupMembers.Select(AItem);
}
void TIWSecDlgForm::tvUserMembersTreeItemClick(cmp::TObject*, TIWTreeViewItem* AItem) {
  FUserMembers.Select(AItem);
}

// --- fills ---

void TIWSecDlgForm::RefreshUsers() {
  // Both trees that list users are emptied together, even without a manager, so neither keeps
  // names the other has lost. If a table is missing, TableOf throws after this point and the trees
  // stay empty.
  FUsers.Clear();
  FUserMembers.Clear();
  if (!FSecurityManager) return;
  const sec::TvixUserBindary& users = *FSecurityManager->GetUserBindary();
  const sec::TvixUserAccessBindary& access = *users.GetUserPermissions();
  db::TDataSet& userTable = TableOf(users, "user");
  // The grants are read once into a map before the users are walked, which avoids a pass over the
  // whole permission table for every user.
  const TNamesByOwner granted = ReadNamesByOwner(TableOf(access, "user permission"),
                                                 access.GetUserNameField(),
                                                 access.GetPermissionField());
  db::TField* nameField = userTable.FieldByName(users.GetUserNameField());
  for (userTable.First(); !userTable.Eof(); userTable.Next()) {
    const std::string name = nameField->AsString();
    AddItem(tvUserMembers, nullptr, name, kUserPicture, false);
    TIWTreeViewItem* user = AddItem(tvUsers, nullptr, name, kUserPicture, true);
    // Matches by exact text, unlike membership: grants stored for "ann" are not listed under a
    // user "Ann". Grants whose owner has no row in the user table do not appear at all.
    if (auto it = granted.find(name); it != granted.end())
      for (const std::string& permission : it->second)
        AddItem(tvUsers, user, permission, kPermissionPicture, false);
  }
}

// Fills the groups with their permissions and, through RefreshMembership, with their members.
// RefreshUsers must have run before it, because the members are looked up among the items of
// tvUserMembers.
void TIWSecDlgForm::RefreshGroups() {
  FGroups.Clear();
  FGroupMembers.Clear();
  if (!FSecurityManager) return;
  const sec::TvixGroupBindary& groups = *FSecurityManager->GetGroupBindary();
  const sec::TvixGroupAccessBindary& access = *groups.GetGroupPermissions();
  db::TDataSet& groupTable = TableOf(groups, "group");
  const TNamesByOwner granted = ReadNamesByOwner(TableOf(access, "group permission"),
                                                 access.GetGroupNameField(),
                                                 access.GetPermissionField());
  db::TField* nameField = groupTable.FieldByName(groups.GetGroupNameField());
  for (groupTable.First(); !groupTable.Eof(); groupTable.Next()) {
    const std::string name = nameField->AsString();
    AddItem(tvGroupMembers, nullptr, name, kGroupPicture, true);
    TIWTreeViewItem* group = AddItem(tvGroups, nullptr, name, kGroupPicture, true);
    if (auto it = granted.find(name); it != granted.end())
      for (const std::string& permission : it->second)
        AddItem(tvGroups, group, permission, kPermissionPicture, false);
  }
  // Comes last, when tvGroupMembers holds the new groups and nothing else; the members are added
  // beneath them.
  RefreshMembership();
}

// Lists every permission twice, once for granting to users and once for granting to groups, since
// each page keeps its own selection.
void TIWSecDlgForm::RefreshPermissions() {
  FPermissions.Clear();
  FPermGroups.Clear();
  if (!FSecurityManager) return;
  const sec::TvixPermissionBindary& permissions = *FSecurityManager->GetPermissionBindary();
  db::TDataSet& table = TableOf(permissions, "permission");
  db::TField* nameField = table.FieldByName(permissions.GetPermissionField());
  for (table.First(); !table.Eof(); table.Next()) {
    const std::string name = nameField->AsString();
    AddItem(tvPermissions, nullptr, name, kPermissionPicture, false);
    AddItem(tvPermGroups, nullptr, name, kPermissionPicture, false);
  }
}

// Expects tvGroupMembers to hold bare groups. It does not clear the tree itself, so a second call
// without RefreshGroups would take the members already there for groups and add the others again.
void TIWSecDlgForm::RefreshMembership() {
  if (!FSecurityManager) return;
  sec::TvixGroupMembershipBindary& members =
      *FSecurityManager->GetGroupBindary()->GetGroupMembershipBindary();
  const TMemberPairs pairs = ReadMemberPairs(TableOf(members, "membership"),
                                             members.GetUserNameField(),
                                             members.GetGroupNameField());
  // The users' positions in tree order by the key the pairs hold, so each group finds its
  // members without looking at every user.
  const std::vector<TIWTreeViewItem*> users = AllItems(tvUserMembers);
  // One key can stand for several positions: if the tree lists both "Ann" and "ANN" and the column
  // folds case, a membership row for either shows both under the group.
  std::unordered_map<std::string, std::vector<size_t>> usersByKey;
  for (size_t i = 0; i < users.size(); ++i)
    usersByKey[pairs.UserKey(TreeItemName(users[i]))].push_back(i);
  for (TIWTreeViewItem* group : AllItems(tvGroupMembers)) {
    auto it = pairs.UsersOf.find(pairs.GroupKey(TreeItemName(group)));
    if (it == pairs.UsersOf.end()) continue;
    std::vector<size_t> found;
    // A membership row whose user is not in the user list finds no position and is left out.
    for (const std::string& user : it->second)
      if (auto u = usersByKey.find(user); u != usersByKey.end())
        found.insert(found.end(), u->second.begin(), u->second.end());
    // The set yields its users in no fixed order. If it gives Cy (position 2) before Ann (position
    // 0), sorting 2, 0 into 0, 2 lists Ann first, in the order of the user list.
    std::sort(found.begin(), found.end());
    for (size_t i : found) AddItem(tvGroupMembers, group, TreeItemName(users[i]), kUserPicture, false);
  }
  FGroupMembers.Reindex();
}

// --- actions ---

void TIWSecDlgForm::btAddPermissonClick(cmp::TObject*) {
  TIWTreeViewItem* permission = FPermissions.Selected();
  // Either the user or one of his permissions may be selected; the grant goes to the user in both
  // cases.
  TIWTreeViewItem* user = RootOf(FUsers.Selected());
  if (!permission || !user || !FSecurityManager) return;
  sec::TvixUserBindary& users = *FSecurityManager->GetUserBindary();
  const std::string name = TreeItemName(user);
  // Puts the user table on this user's row and gives up if the row no longer exists, as when it
  // was deleted after the tree was filled.
  if (!users.Locate(name)) return;
  const std::string granted = TreeItemName(permission);
  // The tree and the host hear of the grant only when the binding reports success, so a refused
  // one adds no item. One item is added in place, which spares a refill and keeps the rest of the
  // tree.
  if (users.GetUserPermissions()->AddUserAccess(name, granted)) {
    AddItem(tvUsers, user, granted, kPermissionPicture, false);
    FUsers.Reindex();
    if (FEvents.OnUserPermissionAdded) FEvents.OnUserPermissionAdded(this, name, granted);
  }
}

// Works like the grant to a user, with the groups page's own permission list. RootOf again lets a
// selected permission stand for its group.
void TIWSecDlgForm::btAddPermGroupClick(cmp::TObject*) {
  TIWTreeViewItem* permission = FPermGroups.Selected();
  TIWTreeViewItem* group = RootOf(FGroups.Selected());
  if (!permission || !group || !FSecurityManager) return;
  sec::TvixGroupBindary& groups = *FSecurityManager->GetGroupBindary();
  const std::string name = TreeItemName(group);
  if (!groups.Locate(name)) return;
  const std::string granted = TreeItemName(permission);
  if (groups.GetGroupPermissions()->AddGroupAccess(name, granted)) {
    AddItem(tvGroups, group, granted, kPermissionPicture, false);
    FGroups.Reindex();
    if (FEvents.OnGroupPermissionAdded) FEvents.OnGroupPermissionAdded(this, name, granted);
  }
}

// The group may be chosen directly or through one of its members. AddUserToGroup takes the user
// first, then the group, and the tree gains the member only if it returns true.
void TIWSecDlgForm::btAddPermMembersClick(cmp::TObject*) {
  TIWTreeViewItem* user = FUserMembers.Selected();
  TIWTreeViewItem* group = RootOf(FGroupMembers.Selected());
  if (!user || !group || !FSecurityManager) return;
  sec::TvixGroupBindary& groups = *FSecurityManager->GetGroupBindary();
  const std::string groupName = TreeItemName(group);
  if (!groups.Locate(groupName)) return;
  const std::string userName = TreeItemName(user);
  if (groups.GetGroupMembershipBindary()->AddUserToGroup(userName, groupName)) {
    AddItem(tvGroupMembers, group, userName, kUserPicture, false);
    FGroupMembers.Reindex();
    if (FEvents.OnMemberAdded) FEvents.OnMemberAdded(this, userName, groupName);
  }
}

// Only a child item is a grant, so a selected user is ignored here. Both names are copied out
// before DeleteSelected removes the item they come from.
void TIWSecDlgForm::btRemovePermissionClick(cmp::TObject*) {
  TIWTreeViewItem* permission = FUsers.Selected();
  if (!permission || !permission->GetParentItem() || !FSecurityManager) return;
  sec::TvixUserBindary& users = *FSecurityManager->GetUserBindary();
  const std::string user = TreeItemName(permission->GetParentItem());
  if (!users.Locate(user)) return;
  const std::string withdrawn = TreeItemName(permission);
  if (users.GetUserPermissions()->RemoveUserAccess(user, withdrawn)) {
    FUsers.DeleteSelected();
    if (FEvents.OnUserPermissionRemoved) FEvents.OnUserPermissionRemoved(this, user, withdrawn);
  }
}

// Serves two purposes, decided by the selected item: a child is a permission to withdraw from its
// group, a root is a group to delete. Only the deletion needs the CanDeleteGroup right.
void TIWSecDlgForm::btRemovePermGroupClick(cmp::TObject*) {
  TIWTreeViewItem* selected = FGroups.Selected();
  if (!selected || !FSecurityManager) return;
  sec::TvixGroupBindary& groups = *FSecurityManager->GetGroupBindary();
  sec::TvixGroupAccessBindary& access = *groups.GetGroupPermissions();
  if (TIWTreeViewItem* group = selected->GetParentItem()) {
    const std::string name = TreeItemName(group);
    const std::string withdrawn = TreeItemName(selected);
    if (groups.Locate(name) && access.RemoveGroupAccess(name, withdrawn)) {
      FGroups.DeleteSelected();
      if (FEvents.OnGroupPermissionRemoved) FEvents.OnGroupPermissionRemoved(this, name, withdrawn);
    }
    return;
  }
  if (!Rights.CanDeleteGroup) return;
  // The name is copied because the refill below clears the tree item. The refill runs whether or
  // not the deletion succeeded, so the tree shows what the tables now hold; the event is raised
  // only on success.
  const std::string name = TreeItemName(selected);
  if (sec::DeleteGroup(*FSecurityManager, name) && FEvents.OnGroupDeleted)
    FEvents.OnGroupDeleted(this, name);
  tvGroupsIndex = -1;
  RefreshGroups();
}

// Accepts only a root, so a selected permission can never lead to the deletion of its user. The
// name is taken before RefreshUsers clears the item and serves for the event.
void TIWSecDlgForm::btRemoveClick(cmp::TObject*) {
  TIWTreeViewItem* selected = FUsers.Selected();
  if (!selected || selected->GetParentItem() || !Rights.CanDeleteUser || !FSecurityManager) return;
  const std::string name = TreeItemName(selected);
  if (sec::DeleteUser(*FSecurityManager, name) && FEvents.OnUserDeleted)
    FEvents.OnUserDeleted(this, name);
  tvUsersIndex = -1;
  RefreshUsers();
}

// Deletes the chosen user altogether, not just a membership, and therefore asks for CanDeleteUser.
// Ending a single membership is the work of btRemovePermMembersClick.
void TIWSecDlgForm::btRemoveMembersClick(cmp::TObject*) {
  TIWTreeViewItem* user = FUserMembers.Selected();
  if (!user || !Rights.CanDeleteUser || !FSecurityManager) return;
  if (sec::DeleteUser(*FSecurityManager, TreeItemName(user))) RefreshUsers();
}

void TIWSecDlgForm::btRemovePermMembersClick(cmp::TObject*) {
  TIWTreeViewItem* member = FGroupMembers.Selected();
  if (!member || !member->GetParentItem() || !FSecurityManager) return;
  // Copies of both names, as RefreshGroups clears the items before the event is raised with them.
  const std::string user = TreeItemName(member), group = TreeItemName(member->GetParentItem());
  const bool removed =
      FSecurityManager->GetGroupBindary()->GetGroupMembershipBindary()->RemoveUserFromGroup(user,
                                                                                          group);
  RefreshGroups();
  if (removed && FEvents.OnMemberRemoved) FEvents.OnMemberRemoved(this, user, group);
}

void TIWSecDlgForm::btCloseClick(cmp::TObject*) { Release(); }

// The edit forms work on the manager's own data sets, on the new or the located row; they
// report a posted row back through RefreshFromUserSubForm / RefreshFromGroupSubForm.
void TIWSecDlgForm::btAddUserClick(cmp::TObject*) {
  // Tests the right again, independently of the button's enabled state. The form is bound before
  // AppendUser, which needs the data sets, and shown last. FUserState records the kind of edit so
  // that RefreshFromUserSubForm can choose its event.
  if (!Rights.CanAddUser || !FSecurityManager) return;
  auto* form = new TIWEditUserForm(nullptr);
  form->BindTo(FSecurityManager);
  form->SetOnChange(
      [this](cmp::TObject* s, const std::string& n) { RefreshFromUserSubForm(s, n); });
  form->AppendUser();
  FUserState = userAdd;
  form->Show();
}

void TIWSecDlgForm::btEditUserClick(cmp::TObject*) {
  TIWTreeViewItem* selected = FUsers.Selected();
  if (!Rights.CanEditUser || !selected || !FSecurityManager) return;
  // Editing works on the current row of the shared table, so the user must be located first; the
  // fills leave the cursor elsewhere. With a permission selected, its user is edited.
  if (!FSecurityManager->GetUserBindary()->Locate(TreeItemName(RootOf(selected)))) return;
  auto* form = new TIWEditUserForm(nullptr);
  form->BindTo(FSecurityManager);
  form->SetOnChange(
      [this](cmp::TObject* s, const std::string& n) { RefreshFromUserSubForm(s, n); });
  FUserState = userEdit;
  form->EditUser();
  form->Show();
}

// The group form needs just the group binding, where the user form takes the whole manager. The
// change callback is in place before the form is shown, so the first posted row is reported.
void TIWSecDlgForm::btAddGroupClick(cmp::TObject*) {
  if (!Rights.CanAddGroup || !FSecurityManager) return;
  auto* form = new TIWEditGroupForm(nullptr);
  form->BindTo(*FSecurityManager->GetGroupBindary());
  form->AppendGroup();
  form->SetOnChange(
      [this](cmp::TObject* s, const std::string& n) { RefreshFromGroupSubForm(s, n); });
  FGroupState = groupAdd;
  form->Show();
}

// Only a root item names a group, so a selected permission opens nothing. The row is located
// before the form is created, and a group that has vanished from the table leaves no form behind.
void TIWSecDlgForm::btEditGroupClick(cmp::TObject*) {
  TIWTreeViewItem* selected = FGroups.Selected();
  if (!Rights.CanEditGroup || !selected || selected->GetParentItem() || !FSecurityManager) return;
  sec::TvixGroupBindary& groups = *FSecurityManager->GetGroupBindary();
  if (!groups.Locate(TreeItemName(selected))) return;
  auto* form = new TIWEditGroupForm(nullptr);
  form->BindTo(groups);
  form->EditGroup();
  form->SetOnChange(
      [this](cmp::TObject* s, const std::string& n) { RefreshFromGroupSubForm(s, n); });
  FGroupState = groupEdit;
  form->Show();
}

// Called when an edit form has posted a row. Users are refilled before groups because a new or
// changed name must be in the user list when the membership tree is rebuilt from it. The event
// comes last, so the host finds the trees up to date.
void TIWSecDlgForm::RefreshFromUserSubForm(cmp::TObject*, const std::string& UserName) {
  RefreshUsers();
  RefreshGroups();
  const TvixUserEvent& event = FUserState == userEdit ? FEvents.OnUserEdited : FEvents.OnUserAdded;
  if (event) event(this, UserName);
}

// Refills in the same order as for users, then lets FGroupState, set by the button that opened the
// form, choose between the edited and the added event.
void TIWSecDlgForm::RefreshFromGroupSubForm(cmp::TObject*, const std::string& GroupName) {
  RefreshUsers();
  RefreshGroups();
  const TvixGroupEvent& event =
      FGroupState == groupEdit ? FEvents.OnGroupEdited : FEvents.OnGroupAdded;
  if (event) event(this, GroupName);
}

}  // namespace secweb
