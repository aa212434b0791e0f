// SPDX-License-Identifier: MIT
#pragma once
// TfrmPermissionsDlg: a security manager's tables on the desktop: users with their own
// permissions, groups with their members and permissions, and the known permissions; grants
// and withdraws permissions and adds and removes members, each change written at once through
// the core's bindings; adds, edits and deletes users and groups, the edits through TfrmEditUser
// and TfrmEditGroup shown modally. Created with no owner, given the manager, shown modally while the six
// tables are open, then freed.
#include <QTreeWidget>

class QPushButton;

#include "platform/desktop/Forms.h"

namespace sec {
class TvixSecurityManager;
}

namespace secdesk {

class TfrmPermissionsDlg : public dsk::TDesktopForm {
 public:
  explicit TfrmPermissionsDlg(QWidget* AOwner = nullptr);

  // Reads the manager's open tables into the trees.
  void SetSecurityManager(sec::TvixSecurityManager* Manager);

  QTreeWidget* tvUsers;
  QTreeWidget* tvGroups;
  QTreeWidget* tvPermissions;
  QPushButton* btGrant;
  QPushButton* btWithdraw;
  QPushButton* btAddMember;
  QPushButton* btRemoveMember;
  QPushButton* btAddUser;
  QPushButton* btEditUser;
  QPushButton* btDeleteUser;
  QPushButton* btAddGroup;
  QPushButton* btEditGroup;
  QPushButton* btDeleteGroup;

  // The commands, on the current selections; each returns whether a row was written.
  // Grants the selected permission to the selected user or group (the last one clicked).
  bool Grant();
  // Withdraws the selected permission node of a user or group.
  bool Withdraw();
  // Puts the selected user into the selected group; removes the selected member node.
  bool AddMember();
  bool RemoveMember();
  // Open the edit forms on a new row, or on the user or group of the selected node; true when
  // the form's OK posted the row.
  bool AddUser();
  bool EditUser();
  bool AddGroup();
  bool EditGroup();
  // Delete the selected user or group (a top node) with its permission and membership rows,
  // once the user says Yes to "Delete user "name"?".
  bool DeleteUser();
  bool DeleteGroup();

 private:
  bool Confirmed(const char* What, const std::string& Name);
  void Refill();
  sec::TvixSecurityManager* FManager = nullptr;  // not owned; outlives the modal call
  QTreeWidget* FLastOwnerTree = nullptr;         // which of users and groups was clicked last
};

}  // namespace secdesk
