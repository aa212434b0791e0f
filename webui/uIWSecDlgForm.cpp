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

constexpr const char* kUserPicture = "/files/user.gif";
constexpr const char* kGroupPicture = "/files/groups.gif";
constexpr const char* kPermissionPicture = "/files/permission.gif";

// The data set of a binding; a binding the host left without one cannot be shown.
db::TDataSet& TableOf(const sec::TvixBindary& Binding, const char* What) {
  db::TDataSet* ds = Binding.DataSet();
  if (!ds)
    throw cmp::Exception(std::string("The security manager's ") + What +
                         " binding has no data source");
  return *ds;
}

// One walk of a table: the column's values in table order (null as empty).
std::vector<std::string> ReadColumn(db::TDataSet& Table, const std::string& Column) {
  if (!Table.GetActive()) Table.Open();
  db::TField* f = Table.FieldByName(Column);
  std::vector<std::string> out;
  for (Table.First(); !Table.Eof(); Table.Next()) out.push_back(f->AsString());
  return out;
}

// One walk of a table of pairs: (owner, child) of the rows where both are set.
std::vector<TTreeRow> ReadPairs(db::TDataSet& Table, const std::string& Owner,
                                const std::string& Child) {
  if (!Table.GetActive()) Table.Open();
  db::TField* o = Table.FieldByName(Owner);
  db::TField* c = Table.FieldByName(Child);
  std::vector<TTreeRow> out;
  for (Table.First(); !Table.Eof(); Table.Next())
    if (!o->IsNull() && !c->IsNull()) out.push_back({o->AsString(), c->AsString()});
  return out;
}

}  // namespace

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

TIWSecDlgForm::TIWSecDlgForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWSecDlgForm");
}

TIWSecDlgForm::~TIWSecDlgForm() = default;

void TIWSecDlgForm::SetSecurityManager(sec::TvixSecurityManager* Value) {
  FSecurityManager = Value;
}

void TIWSecDlgForm::SetEventSource(cmp::TComponent* Value) { FEventSource = Value; }

void TIWSecDlgForm::EventSourceGone() { FEvents = {}; }

void TIWSecDlgForm::SetRights(const TSecDlgRights& Value) {
  Rights = Value;
  btAddUser->SetEnabled(Rights.CanAddUser);
  btEditUser->SetEnabled(Rights.CanEditUser);
  btRemove->SetEnabled(Rights.CanDeleteUser);
  btAddGroup->SetEnabled(Rights.CanAddGroup);
  btEditGroup->SetEnabled(Rights.CanEditGroup);
  btRemoveGroup->SetEnabled(Rights.CanDeleteGroup);
}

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
  const std::pair<TIWTreeView*, const char*> trees[] = {
      {tvUsers, "users"},   {tvPermissions, "permissions"},  {tvGroups, "groups"},
      {tvPermGroups, "permissions"}, {tvGroupMembers, "groups"}, {tvUserMembers, "users"}};
  for (auto [tree, noun] : trees) {
    if (!tree) continue;
    auto* box = new web::TIWEdit(this);
    box->SetName(tree->GetName() + "Search");
    box->SetParent(tree->GetParent());
    box->SetBounds(tree->GetLeft() + tree->GetWidth() - 110, tree->GetTop() - 25, 110, 21);
    box->SetHint(std::string("Search the ") + noun);
    box->SetShowHint(false);
    // The box comes before its tree, as one reads them.
    if (const int64_t t = tree->GetTabOrder(); t >= 0 && tree->GetParent()) {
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
    const size_t at = FSearches.size() - 1;
    auto search = [this, at](cmp::TObject*, cmp::TStringList*) {
      const TTreeSearch& s = FSearches[at];
      TPagedTree* t = PagedOf(s.Tree);
      if (!t || (t->Filled && t->Pager->Search() == s.Box->GetText())) return;
      t->Selection->Clear();
      t->Pager->Reset(s.Box->GetText());
      t->Filled = true;
      ShowRows(*t);
      ShowSearchCount(s);
    };
    box->SetOnAsyncKeyUp(search);
    box->SetOnAsyncChange(search);
  }
}

void TIWSecDlgForm::ShowSearchCount(const TTreeSearch& s) {
  const TPagedTree* t = PagedOf(s.Tree);
  const int64_t n = t ? t->Pager->Total() : 0;
  const bool searching = t && !t->Pager->Search().empty();
  s.Count->SetCaption(std::to_string(n) + " " + (searching ? "found" : s.Noun));
}

void TIWSecDlgForm::IWAppFormRender(cmp::TObject*) {
  if (!IsPostBack && FSecurityManager) {
    RefreshUsers();
    RefreshGroups();
    RefreshPermissions();
    IsPostBack = true;
  }
  for (const TTreeSearch& s : FSearches) ShowSearchCount(s);
  SetButtons();
  if (FSessionsPanel) {
    TIWTreeViewItem* user = RootOf(FUsers.Selected());
    FSessionsPanel->Show(user ? TreeItemName(user) : std::string(), true);
  }
}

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
  btRemove->SetConfirmation(ask("user", user && !user->GetParentItem() ? user : nullptr));
  btRemoveGroup->SetConfirmation(ask("group", group && !group->GetParentItem() ? group : nullptr));
  btRemoveMembers->SetConfirmation(ask("user", FUserMembers.Selected()));
}

// --- items ---

TIWTreeViewItem* TIWSecDlgForm::RootOf(TIWTreeViewItem* Item) {
  while (Item && Item->GetParentItem()) Item = Item->GetParentItem();
  return Item;
}

TIWTreeViewItem* TIWSecDlgForm::AddItem(TIWTreeView* Tree, TIWTreeViewItem* Parent,
                                        const std::string& Name, const char* Picture, bool Folder,
                                        std::string ItemName) {
  if (ItemName.empty()) ItemName = Tree->HTMLName() + std::to_string(FNextItemNumber[Tree]++);
  TIWTreeViewItem* item = AddTreeItem(Tree, Parent, Name, std::move(ItemName));
  item->SetImageDocument(Picture);
  if (Folder) {
    item->SetImageOpenFolder(Picture);
    item->SetImageClosedFolder(Picture);
  }
  return item;
}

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

TIWSecDlgForm::TPagedTree* TIWSecDlgForm::PagedOf(const TIWTreeView* Tree) {
  for (TPagedTree& t : FPaged)
    if (t.Selection->Tree() == Tree) return &t;
  return nullptr;
}

void TIWSecDlgForm::MakePagers() {
  if (!FSecurityManager || !FPaged.empty()) return;
  sec::TvixUserBindary& users = *FSecurityManager->GetUserBindary();
  sec::TvixUserAccessBindary& userAccess = *users.GetUserPermissions();
  sec::TvixGroupBindary& groups = *FSecurityManager->GetGroupBindary();
  sec::TvixGroupAccessBindary& groupAccess = *groups.GetGroupPermissions();
  sec::TvixGroupMembershipBindary& members = *groups.GetGroupMembershipBindary();
  sec::TvixPermissionBindary& permissions = *FSecurityManager->GetPermissionBindary();
  struct TSpec {
    TTreeSelection* Selection;
    const sec::TvixBindary* Names;
    const char* What;
    std::string Column;
    bool Distinct;
    TTreeRows::TChildren Children;
    const char* ChildWhat;
    const char* Picture;
    const char* ChildPicture;
  };
  const TSpec specs[] = {
      {&FUsers, &users, "user", users.GetUserNameField(), false,
       {&userAccess, userAccess.GetUserNameField(), userAccess.GetPermissionField()},
       "user permission", kUserPicture, kPermissionPicture},
      {&FUserMembers, &users, "user", users.GetUserNameField(), false, {}, nullptr, kUserPicture, nullptr},
      {&FGroups, &groups, "group", groups.GetGroupNameField(), false,
       {&groupAccess, groupAccess.GetGroupNameField(), groupAccess.GetPermissionField()},
       "group permission", kGroupPicture, kPermissionPicture},
      {&FGroupMembers, &groups, "group", groups.GetGroupNameField(), false,
       // Members are looked up ignoring case, and shown as the user table spells them.
       {&members, members.GetGroupNameField(), members.GetUserNameField(), true, &users,
        users.GetUserNameField()},
       "membership",
       kGroupPicture, kUserPicture},
      {&FPermissions, &permissions, "permission", permissions.GetPermissionField(), true, {}, nullptr,
       kPermissionPicture, nullptr},
      {&FPermGroups, &permissions, "permission", permissions.GetPermissionField(), true, {}, nullptr,
       kPermissionPicture, nullptr}};
  for (const TSpec& s : specs) {
    if (!s.Selection->Tree()) continue;
    TableOf(*s.Names, s.What);
    if (s.Children.Binding) TableOf(*s.Children.Binding, s.ChildWhat);
    std::unique_ptr<TTreeRows> rows = TTreeRows::ForTable(*s.Names, s.Column, s.Distinct, s.Children);
    if (!rows) {
      // A data set of another kind: its rows are read once, and paged in memory.
      std::vector<std::string> names = ReadColumn(TableOf(*s.Names, s.What), s.Column);
      std::vector<TTreeRow> kids;
      if (s.Children.Binding)
        kids = ReadPairs(TableOf(*s.Children.Binding, s.ChildWhat), s.Children.OwnerColumn,
                         s.Children.ChildColumn);
      std::optional<std::vector<std::string>> spelling;
      if (s.Children.Spelling)
        spelling = ReadColumn(TableOf(*s.Children.Spelling, "user"), s.Children.SpellingColumn);
      rows = TTreeRows::InMemory(std::move(names), s.Distinct, std::move(kids),
                                 s.Children.Binding != nullptr, s.Children.FoldOwner,
                                 std::move(spelling));
    }
    TPagedTree& t = FPaged.emplace_back();
    t.Selection = s.Selection;
    t.Pager = std::make_unique<TTreePager>(std::move(rows), TTreePager::TOptions{});
    t.Picture = s.Picture;
    t.ChildPicture = s.ChildPicture;
    t.Folder = s.ChildPicture != nullptr || s.Selection == &FUsers;
    TIWTreeView* tree = s.Selection->Tree();
    tree->SetOnFetch([this](cmp::TObject* Sender, web::TTreeFetch To) {
      if (TPagedTree* paged = PagedOf(static_cast<TIWTreeView*>(Sender))) Fetch(*paged, To);
    });
  }
}

void TIWSecDlgForm::Fetch(TPagedTree& T, web::TTreeFetch To) {
  TTreePager& pager = *T.Pager;
  switch (To) {
    case web::TTreeFetch::Next: {
      const int added = pager.Next();
      if (added == 0 && pager.DroppedFront() == 0) return;
      ShowAppended(T, added);
      return;
    }
    case web::TTreeFetch::Prior: {
      // The view stays where it was: on the item that was first.
      TIWTreeViewItem* first = TreeItemAt(T.Selection->Tree(), 0);
      const std::string keep = first ? first->GetName() : std::string();
      pager.Prior();
      ShowRows(T);
      if (!keep.empty() && T.Selection->Tree()->Items().FindByName(keep))
        T.Selection->Tree()->SetScrollToName(keep);
      return;
    }
    case web::TTreeFetch::First: pager.First(); break;
    case web::TTreeFetch::Last: pager.Last(); break;
  }
  ShowRows(T);
}

namespace {
// The key of a tree row in a map of item names.
std::string RowKey(const std::string& Root, const std::optional<std::string>& Child) {
  return Child ? Root + '\n' + *Child : Root;
}
std::string RowKeyOf(const TIWTreeViewItem* Item) {
  const TIWTreeViewItem* root = TIWSecDlgForm::RootOf(const_cast<TIWTreeViewItem*>(Item));
  return root == Item ? TreeItemName(Item) : RowKey(TreeItemName(root), TreeItemName(Item));
}
}  // namespace

void TIWSecDlgForm::ShowRows(TPagedTree& T) {
  TIWTreeView* tree = T.Selection->Tree();
  // A row that stays in the window keeps its item's name, so the keyboard's place and the
  // selection survive; a name is never given to another row.
  std::unordered_map<std::string, std::string> names;
  for (int i = 0; i < tree->Items().Count(); ++i) {
    TIWTreeViewItem* item = tree->Items().Items(i);
    names.emplace(RowKeyOf(item), item->GetName());
  }
  TIWTreeViewItem* selected = T.Selection->Selected();
  const std::string selectedKey = selected ? RowKeyOf(selected) : std::string();
  const std::string scroll = tree->GetScrollToName();
  tree->Items().Clear();
  tree->SetSelected(nullptr);
  T.Selection->Forget();
  AddRows(T, T.Pager->Rows(), &names);
  if (!selectedKey.empty())
    if (auto it = names.find(selectedKey); it != names.end())
      if (TIWTreeViewItem* again = tree->Items().FindByName(it->second)) T.Selection->Select(again);
  tree->SetScrollToName(tree->Items().FindByName(scroll) ? scroll : std::string());
  SetPositions(T);
}

void TIWSecDlgForm::ShowAppended(TPagedTree& T, int Added) {
  TIWTreeView* tree = T.Selection->Tree();
  // The rows dropped from the front are whole top items with their children.
  for (int dropped = T.Pager->DroppedFront(); dropped > 0 && tree->Items().Count() > 0;) {
    TIWTreeViewItem* first = tree->Items().Items(0);
    int n = 1;
    for (int i = 1; i < tree->Items().Count() && tree->Items().Items(i)->GetParentItem(); ++i) ++n;
    tree->Items().Delete(first);
    dropped -= n;
  }
  const std::vector<TTreeRow>& rows = T.Pager->Rows();
  const std::vector<TTreeRow> added(rows.end() - std::min<ptrdiff_t>(Added, static_cast<ptrdiff_t>(rows.size())), rows.end());
  AddRows(T, added, nullptr);
  T.Selection->Reindex();
  SetPositions(T);
}

void TIWSecDlgForm::AddRows(TPagedTree& T, const std::vector<TTreeRow>& Rows,
                            const std::unordered_map<std::string, std::string>* Names) {
  TIWTreeView* tree = T.Selection->Tree();
  // Children that continue the last top item held go under it.
  TIWTreeViewItem* root = nullptr;
  for (int i = tree->Items().Count() - 1; i >= 0 && !root; --i)
    if (!tree->Items().Items(i)->GetParentItem()) root = tree->Items().Items(i);
  for (const TTreeRow& r : Rows) {
    std::string name;
    if (Names)
      if (auto it = Names->find(RowKey(r.Root, r.Child)); it != Names->end()) name = it->second;
    if (!r.Child) {
      root = AddItem(tree, nullptr, r.Root, T.Picture, T.Folder, name);
    } else if (root && TreeItemName(root) == r.Root) {
      AddItem(tree, root, *r.Child, T.ChildPicture, false, name);
    }
  }
}

void TIWSecDlgForm::SetPositions(TPagedTree& T) {
  TIWTreeView* tree = T.Selection->Tree();
  int64_t pos = T.Pager->FirstPosition();
  const int64_t total = std::max<int64_t>(T.Pager->Total(), 1);
  for (int i = 0; i < tree->Items().Count(); ++i) {
    TIWTreeViewItem* item = tree->Items().Items(i);
    if (!item->GetParentItem()) item->SetPosition(pos++, std::max(total, pos - 1));
  }
}

void TIWSecDlgForm::Refill(TTreeSelection& Selection) {
  TPagedTree* t = PagedOf(Selection.Tree());
  if (!t) return;
  Selection.Clear();
  // The window stays where the person left it; the first fill starts at the top.
  if (t->Filled)
    t->Pager->Reload();
  else
    t->Pager->Reset(std::string());
  t->Filled = true;
  ShowRows(*t);
}

void TIWSecDlgForm::RefreshUsers() {
  FUsers.Clear();
  FUserMembers.Clear();
  if (!FSecurityManager) return;
  MakePagers();
  Refill(FUsers);
  Refill(FUserMembers);
}

void TIWSecDlgForm::RefreshGroups() {
  FGroups.Clear();
  FGroupMembers.Clear();
  if (!FSecurityManager) return;
  MakePagers();
  Refill(FGroups);
  RefreshMembership();
}

void TIWSecDlgForm::RefreshPermissions() {
  FPermissions.Clear();
  FPermGroups.Clear();
  if (!FSecurityManager) return;
  MakePagers();
  Refill(FPermissions);
  Refill(FPermGroups);
}

void TIWSecDlgForm::RefreshMembership() {
  if (!FSecurityManager) return;
  MakePagers();
  Refill(FGroupMembers);
}

// --- actions ---

void TIWSecDlgForm::btAddPermissonClick(cmp::TObject*) {
  TIWTreeViewItem* permission = FPermissions.Selected();
  TIWTreeViewItem* user = RootOf(FUsers.Selected());
  if (!permission || !user || !FSecurityManager) return;
  sec::TvixUserBindary& users = *FSecurityManager->GetUserBindary();
  const std::string name = TreeItemName(user);
  if (!users.Locate(name)) return;
  const std::string granted = TreeItemName(permission);
  if (users.GetUserPermissions()->AddUserAccess(name, granted)) {
    AddItem(tvUsers, user, granted, kPermissionPicture, false);
    FUsers.Reindex();
    if (FEvents.OnUserPermissionAdded) FEvents.OnUserPermissionAdded(this, name, granted);
  }
}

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
  const std::string name = TreeItemName(selected);
  if (sec::DeleteGroup(*FSecurityManager, name) && FEvents.OnGroupDeleted)
    FEvents.OnGroupDeleted(this, name);
  tvGroupsIndex = -1;
  RefreshGroups();
}

void TIWSecDlgForm::btRemoveClick(cmp::TObject*) {
  TIWTreeViewItem* selected = FUsers.Selected();
  if (!selected || selected->GetParentItem() || !Rights.CanDeleteUser || !FSecurityManager) return;
  const std::string name = TreeItemName(selected);
  if (sec::DeleteUser(*FSecurityManager, name) && FEvents.OnUserDeleted)
    FEvents.OnUserDeleted(this, name);
  tvUsersIndex = -1;
  RefreshUsers();
}

void TIWSecDlgForm::btRemoveMembersClick(cmp::TObject*) {
  TIWTreeViewItem* user = FUserMembers.Selected();
  if (!user || !Rights.CanDeleteUser || !FSecurityManager) return;
  if (sec::DeleteUser(*FSecurityManager, TreeItemName(user))) RefreshUsers();
}

void TIWSecDlgForm::btRemovePermMembersClick(cmp::TObject*) {
  TIWTreeViewItem* member = FGroupMembers.Selected();
  if (!member || !member->GetParentItem() || !FSecurityManager) return;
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
  if (!FSecurityManager->GetUserBindary()->Locate(TreeItemName(RootOf(selected)))) return;
  auto* form = new TIWEditUserForm(nullptr);
  form->BindTo(FSecurityManager);
  form->SetOnChange(
      [this](cmp::TObject* s, const std::string& n) { RefreshFromUserSubForm(s, n); });
  FUserState = userEdit;
  form->EditUser();
  form->Show();
}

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

void TIWSecDlgForm::RefreshFromUserSubForm(cmp::TObject*, const std::string& UserName) {
  RefreshUsers();
  RefreshGroups();
  const TvixUserEvent& event = FUserState == userEdit ? FEvents.OnUserEdited : FEvents.OnUserAdded;
  if (event) event(this, UserName);
}

void TIWSecDlgForm::RefreshFromGroupSubForm(cmp::TObject*, const std::string& GroupName) {
  RefreshUsers();
  RefreshGroups();
  const TvixGroupEvent& event =
      FGroupState == groupEdit ? FEvents.OnGroupEdited : FEvents.OnGroupAdded;
  if (event) event(this, GroupName);
}

}  // namespace secweb
