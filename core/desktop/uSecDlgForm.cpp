// SPDX-License-Identifier: MIT
#include "core/desktop/uSecDlgForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "core/desktop/uEditUserForm.h"
#include "core/uBindary.h"
#include "core/uSecAdmin.h"
#include "core/uSecControl.h"
#include "platform/data/DataSet.h"
#include "platform/desktop/Forms.h"

namespace secdesk {

namespace {

// Every row of an open data set as the values of two columns; the cursor is put back first.
std::vector<std::pair<std::string, std::string>> Pairs(db::TDataSet* ds, const std::string& a,
                                                       const std::string& b) {
  std::vector<std::pair<std::string, std::string>> out;
  // A missing or closed data set counts as having no rows, so the dialog can still fill the trees
  // it has data for.
  if (!ds || !ds->GetActive()) return out;
  // Walks the data set's own cursor, so the row that was current before is lost. EditUser and
  // EditGroup therefore locate their row again before editing. An empty second column name gives
  // an empty second value.
  for (ds->First(); !ds->Eof(); ds->Next())
    out.emplace_back(ds->FieldByName(a)->AsString(),
                     b.empty() ? "" : ds->FieldByName(b)->AsString());
  ds->First();
  return out;
}

QTreeWidget* Tree(QWidget* parent, const char* name, const QString& heading) {
  auto* t = new QTreeWidget(parent);
  t->setObjectName(name);
  t->setHeaderLabel(heading);
  // Names change only through the edit forms, not by typing in the tree.
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return t;
}

}  // namespace

TfrmPermissionsDlg::TfrmPermissionsDlg(QWidget* AOwner) : dsk::TDesktopForm(AOwner) {
  setObjectName("frmPermissionsDlg");
  setWindowTitle("Security Settings");
  resize(760, 480);
  tvUsers = Tree(this, "tvUsers", "Users");
  tvGroups = Tree(this, "tvGroups", "Groups");
  tvPermissions = Tree(this, "tvPermissions", "Permissions");
  // Takes the command as a member pointer, so one helper serves all the buttons. The command's
  // bool result is not used here: a command that returns false simply changes nothing on the
  // screen, while one that raises goes through RunShowingErrors.
  auto button = [this](const char* name, const QString& text, bool (TfrmPermissionsDlg::*cmd)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this,
            [this, cmd] { dsk::RunShowingErrors([&] { (this->*cmd)(); }, this); });
    return b;
  };
  btGrant = button("btGrant", "Grant", &TfrmPermissionsDlg::Grant);
  btWithdraw = button("btWithdraw", "Withdraw", &TfrmPermissionsDlg::Withdraw);
  btAddMember = button("btAddMember", "Add member", &TfrmPermissionsDlg::AddMember);
  btRemoveMember = button("btRemoveMember", "Remove member", &TfrmPermissionsDlg::RemoveMember);
  btAddUser = button("btAddUser", "Add User", &TfrmPermissionsDlg::AddUser);
  btEditUser = button("btEditUser", "Edit User", &TfrmPermissionsDlg::EditUser);
  btDeleteUser = button("btDeleteUser", "Delete User", &TfrmPermissionsDlg::DeleteUser);
  btAddGroup = button("btAddGroup", "Add Group", &TfrmPermissionsDlg::AddGroup);
  btEditGroup = button("btEditGroup", "Edit Group", &TfrmPermissionsDlg::EditGroup);
  btDeleteGroup = button("btDeleteGroup", "Delete Group", &TfrmPermissionsDlg::DeleteGroup);
  // Both trees keep a current node at the same time, so that alone cannot tell whether a user or a
  // group is meant. The tree last pressed with the mouse decides it for Grant and Withdraw.
  connect(tvUsers, &QTreeWidget::itemPressed, this, [this] { FLastOwnerTree = tvUsers; });
  connect(tvGroups, &QTreeWidget::itemPressed, this, [this] { FLastOwnerTree = tvGroups; });
  // Each tree with the buttons that work on its own rows below it.
  auto column = [](QTreeWidget* tree, std::initializer_list<QPushButton*> below) {
    auto* c = new QVBoxLayout;
    c->addWidget(tree, 1);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : below) row->addWidget(b);
    row->addStretch();
    c->addLayout(row);
    return c;
  };
  auto* trees = new QHBoxLayout;
  trees->addLayout(column(tvUsers, {btAddUser, btEditUser, btDeleteUser}));
  trees->addLayout(column(tvGroups, {btAddGroup, btEditGroup, btDeleteGroup}));
  trees->addLayout(column(tvPermissions, {}));
  auto* commands = new QHBoxLayout;
  for (QPushButton* b : {btGrant, btWithdraw, btAddMember, btRemoveMember}) commands->addWidget(b);
  commands->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  commands->addWidget(buttons);
  // The Close button has the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { SetModalResult(dsk::mrClose); });
  auto* all = new QVBoxLayout(this);
  all->addLayout(trees, 1);
  // Users, groups and passwords are written as each is changed; the designer cannot wait.
  auto* atOnce = new QLabel(
      "Changes here are written to the database at once; the designer's Undo does not take "
      "them back.",
      this);
  atOnce->setObjectName("lbWrittenAtOnce");
  atOnce->setWordWrap(true);
  all->addWidget(atOnce);
  all->addLayout(commands);
}

void TfrmPermissionsDlg::SetSecurityManager(sec::TvixSecurityManager* Manager) {
  FManager = Manager;
  // A null manager is accepted and leaves the three trees empty.
  Refill();
}

namespace {
// The top-level node a node belongs to, and the node's text.
QTreeWidgetItem* Top(QTreeWidgetItem* i) {
  while (i && i->parent()) i = i->parent();
  // A null node gives null back, which lets callers pass currentItem() unchecked.
  return i;
}
std::string Text(const QTreeWidgetItem* i) { return i ? i->text(0).toStdString() : std::string(); }
// The group node's section ("Members" or "Permissions") a node lies in, or empty.
QString Section(QTreeWidgetItem* i) {
  // Needs two levels above the node. For group Staff, section Members and user ann, the node ann
  // gives "Members", while the section node and the group node both give an empty text.
  return i && i->parent() && i->parent()->parent() ? i->parent()->text(0) : QString();
}
}  // namespace

bool TfrmPermissionsDlg::Grant() {
  QTreeWidgetItem* perm = tvPermissions->currentItem();
  if (!FManager || !perm) return false;
  bool ok = false;
  // The group is taken only if its tree was pressed last and has a current node; otherwise the
  // current user is used. Top lets any node below the owner stand for it, so a permission or
  // member row selected under a group still grants to that group.
  if (FLastOwnerTree == tvGroups && tvGroups->currentItem())
    ok = FManager->GetGroupBindary()->GetGroupPermissions()->AddGroupAccess(
        Text(Top(tvGroups->currentItem())), Text(perm));
  else if (tvUsers->currentItem())
    ok = FManager->GetUserBindary()->GetUserPermissions()->AddUserAccess(
        Text(Top(tvUsers->currentItem())), Text(perm));
  // Refill deletes all the nodes, so perm and the other item pointers must not be used after it.
  if (ok) Refill();
  return ok;
}

bool TfrmPermissionsDlg::Withdraw() {
  if (!FManager) return false;
  bool ok = false;
  QTreeWidgetItem* g = tvGroups->currentItem();
  QTreeWidgetItem* u = tvUsers->currentItem();
  // Only a node inside the Permissions section names a permission; a member's name must not be
  // sent as one. The node's own text is the permission and its top node's text is the group.
  if (FLastOwnerTree == tvGroups && g && Section(g) == "Permissions")
    ok = FManager->GetGroupBindary()->GetGroupPermissions()->RemoveGroupAccess(Text(Top(g)),
                                                                               Text(g));
  else if (u && u->parent())
    ok = FManager->GetUserBindary()->GetUserPermissions()->RemoveUserAccess(Text(Top(u)), Text(u));
  if (ok) Refill();
  return ok;
}

bool TfrmPermissionsDlg::AddMember() {
  QTreeWidgetItem* u = tvUsers->currentItem();
  QTreeWidgetItem* g = tvGroups->currentItem();
  if (!FManager || !u || !g) return false;
  // Needs a current node in both trees, whichever was pressed last. With the permission Print
  // selected under ann and any node under Staff, ann is added to Staff.
  bool ok = FManager->GetGroupBindary()->GetGroupMembershipBindary()->AddUserToGroup(Text(Top(u)),
                                                                                     Text(Top(g)));
  if (ok) Refill();
  return ok;
}

bool TfrmPermissionsDlg::RemoveMember() {
  QTreeWidgetItem* g = tvGroups->currentItem();
  // Requires a row inside the Members section, where the node's text is the user name and its top
  // node is the group.
  if (!FManager || !g || Section(g) != "Members") return false;
  bool ok = FManager->GetGroupBindary()->GetGroupMembershipBindary()->RemoveUserFromGroup(
      Text(g), Text(Top(g)));
  if (ok) Refill();
  return ok;
}

bool TfrmPermissionsDlg::AddUser() {
  if (!FManager) return false;
  TfrmEditUser form(FManager, this);
  // Opens the new row before the form is shown, so a refusal raises without any window appearing.
  // If the form ends without OK, the trees are left as they are, since nothing was posted.
  form.AppendUser();
  if (form.ShowModal() != dsk::mrOk) return false;
  Refill();
  return true;
}

bool TfrmPermissionsDlg::EditUser() {
  QTreeWidgetItem* u = Top(tvUsers->currentItem());
  // The form edits the data set's current row, and Refill left the cursor on the first one, so the
  // selected user must be located first. A user who is no longer in the table ends the command
  // here. Top makes a selected permission stand for its user.
  if (!FManager || !u || !FManager->GetUserBindary()->Locate(Text(u))) return false;
  TfrmEditUser form(FManager, this);
  form.EditUser();
  if (form.ShowModal() != dsk::mrOk) return false;
  Refill();
  return true;
}

bool TfrmPermissionsDlg::AddGroup() {
  if (!FManager) return false;
  TfrmEditGroup form(FManager, this);
  // Follows the same order as AddUser: the row is opened first, and the form is on the stack, so a
  // row still pending is cancelled when it goes out of scope.
  form.AppendGroup();
  if (form.ShowModal() != dsk::mrOk) return false;
  Refill();
  return true;
}

bool TfrmPermissionsDlg::EditGroup() {
  QTreeWidgetItem* g = Top(tvGroups->currentItem());
  // Locating puts the cursor on the group that holds the selected node, as the form has no other
  // way to know which row to edit.
  if (!FManager || !g || !FManager->GetGroupBindary()->Locate(Text(g))) return false;
  TfrmEditGroup form(FManager, this);
  form.EditGroup();
  if (form.ShowModal() != dsk::mrOk) return false;
  Refill();
  return true;
}

// Deleting takes the user's or group's rows with him: asked first.
bool TfrmPermissionsDlg::Confirmed(const char* What, const std::string& Name) {
  // Any answer other than Yes counts as no.
  return dsk::MessageDlg(std::string("Delete ") + What + " \"" + Name + "\"?", dsk::mtConfirmation,
                         dsk::mbYesNo, this) == dsk::mrYes;
}

bool TfrmPermissionsDlg::DeleteUser() {
  QTreeWidgetItem* u = tvUsers->currentItem();
  // Unlike editing, deleting wants the user node itself: with one of his permissions selected,
  // nothing is deleted.
  if (!FManager || !u || u->parent()) return false;
  if (!Confirmed("user", Text(u))) return false;
  bool ok = sec::DeleteUser(*FManager, Text(u));
  // Runs whatever the result was, so that the trees show what the tables hold after the attempt.
  // The name was read from the node before this, because the node is gone afterwards.
  Refill();
  return ok;
}

bool TfrmPermissionsDlg::DeleteGroup() {
  QTreeWidgetItem* g = tvGroups->currentItem();
  // A section, member or permission node does not stand for its group here, so selecting one
  // cannot delete the whole group.
  if (!FManager || !g || g->parent()) return false;
  if (!Confirmed("group", Text(g))) return false;
  bool ok = sec::DeleteGroup(*FManager, Text(g));
  Refill();
  return ok;
}

// Rebuilds the trees from the tables instead of patching them, so they agree with the database
// after a command. All item pointers and the selection are lost.
void TfrmPermissionsDlg::Refill() {
  sec::TvixSecurityManager* Manager = FManager;
  tvUsers->clear();
  tvGroups->clear();
  tvPermissions->clear();
  if (!Manager) return;
  sec::TvixUserBindary* users = Manager->GetUserBindary();
  sec::TvixUserAccessBindary* userPerms = users->GetUserPermissions();
  sec::TvixGroupBindary* groups = Manager->GetGroupBindary();
  sec::TvixGroupAccessBindary* groupPerms = groups->GetGroupPermissions();
  sec::TvixGroupMembershipBindary* members = groups->GetGroupMembershipBindary();
  sec::TvixPermissionBindary* perms = Manager->GetPermissionBindary();

  // The link tables are read once and grouped by owner, instead of being searched again for each
  // user and group. The pairs come with the permission or member name first, and the owner becomes
  // the key: rows (Print, ann), (Save, ann), (Print, bob) give ann two entries and bob one.
  std::multimap<std::string, std::string> ofUser, ofGroup, inGroup;
  for (auto& [p, u] :
       Pairs(userPerms->DataSet(), userPerms->GetPermissionField(), userPerms->GetUserNameField()))
    ofUser.emplace(u, p);
  for (auto& [p, g] : Pairs(groupPerms->DataSet(), groupPerms->GetPermissionField(),
                            groupPerms->GetGroupNameField()))
    ofGroup.emplace(g, p);
  for (auto& [u, g] :
       Pairs(members->DataSet(), members->GetUserNameField(), members->GetGroupNameField()))
    inGroup.emplace(g, u);
  auto Q = [](const std::string& s) { return QString::fromStdString(s); };
  for (auto& [u, unused] : Pairs(users->DataSet(), users->GetUserNameField(), "")) {
    auto* n = new QTreeWidgetItem(tvUsers, {Q(u)});
    // Owners are matched by exact spelling, including case. Link rows whose user is not in the
    // user table find no node and are not shown.
    auto [b, e] = ofUser.equal_range(u);
    for (auto it = b; it != e; ++it) new QTreeWidgetItem(n, {Q(it->second)});
  }
  for (auto& [g, unused] : Pairs(groups->DataSet(), groups->GetGroupNameField(), "")) {
    auto* n = new QTreeWidgetItem(tvGroups, {Q(g)});
    // Both sections are made even when empty. Withdraw and RemoveMember recognise rows by these
    // two titles, so a changed title must be changed there too.
    auto* m = new QTreeWidgetItem(n, {"Members"});
    auto [mb, me] = inGroup.equal_range(g);
    for (auto it = mb; it != me; ++it) new QTreeWidgetItem(m, {Q(it->second)});
    auto* p = new QTreeWidgetItem(n, {"Permissions"});
    auto [pb, pe] = ofGroup.equal_range(g);
    for (auto it = pb; it != pe; ++it) new QTreeWidgetItem(p, {Q(it->second)});
  }
  // Several rows can carry the same permission name; the search adds each name once.
  for (auto& [p, unused] : Pairs(perms->DataSet(), perms->GetPermissionField(), ""))
    if (tvPermissions->findItems(Q(p), Qt::MatchExactly).isEmpty())
      new QTreeWidgetItem(tvPermissions, {Q(p)});
  // New nodes start collapsed, so this has to come after the trees are filled.
  tvUsers->expandAll();
  tvGroups->expandAll();
}

}  // namespace secdesk
